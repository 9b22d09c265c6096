#pragma once

// Message ids of the exchange: their texts come from ParamStore's message list (dep::errText).

namespace qelv::tolvar::msgid {

// Transport.
constexpr int kTransportCallFailed = 1003010; // post failed (the call threw or was refused)

// Start-up and the exchange object.
constexpr int kNoSysConfigFile = 1004001;        // no ZazErozorav.Ini
constexpr int kModuleFolderFailed = 1004002;     // module folder not creatable
constexpr int kTransportNotRegistered = 1004004; // transport not registered
constexpr int kTransportNotCreated = 1004005;    // transport object not created
constexpr int kConfigFileMissing = 1004006;      // configuration file missing
constexpr int kPkiNameEmpty = 1004007;           // PKI module name empty
constexpr int kPkiClassEmpty = 1004008;          // PKI module class empty
constexpr int kActionFileMissing = 1004009;      // action INI file missing
constexpr int kServerUrlEmpty = 1004010;         // server URL empty
constexpr int kNoEnterprise = 1004049;           // no current agent

// Bulletins, certificates, update list, agent information.
constexpr int kBulletinNumberUnread = 1004011; // newest bulletin number unreadable
constexpr int kAgentCertsUnread = 1004012;     // agent's certificates unreadable
constexpr int kConfigTableUnread = 1004013;    // pzb lookup failed
constexpr int kBulletinTableClosed = 1004014;  // ggb not opened
constexpr int kNoCertificates = 1004015;       // no certificate in the answer
constexpr int kCertUseNotNumber = 1004016;     // certificate use not a number
constexpr int kCertLookupFailed = 1004017;     // zsxxb lookup failed
constexpr int kCertTableClosed = 1004018;      // zsxxb not opened
constexpr int kOtherAgent = 1004020;           // answer of another agent
constexpr int kAgentReadOrSave = 1004021;      // agent data lookup or save failed
constexpr int kAgentInsertFailed = 1004022;    // agent record not inserted
constexpr int kAgentUpdateFailed = 1004023;    // agent record not updated
constexpr int kConfigTableClosed = 1004025;    // pzb not opened
constexpr int kNoUpdateList = 1004059;         // ywgzfk.xml missing

// Answer envelope and head.
constexpr int kOtherSender = 1004024;       // answer's sender differs
constexpr int kNoAnswerHead = 1004072;      // SB_HEAD.xml missing
constexpr int kAnswerHeadEmpty = 1004073;   // SB_HEAD.xml empty
constexpr int kAnswerHeadInvalid = 1004074; // SB_HEAD.xml not XML
constexpr int kNoRequestId = 1004075;       // QQID missing
constexpr int kNoErrorCode = 1004076;       // GGCWDM missing
constexpr int kAnswerInvalid = 1004077;     // GGCWXX or list missing

// Declaration upload and feedback.
constexpr int kDeclarationUnread = 1004026;        // declaration's file types unreadable
constexpr int kNoUnsentDeclaration = 1004027;      // nothing unsent to upload
constexpr int kNoAnswerFiles = 1004028;            // answer without files
constexpr int kAnswerFileNoHead = 1004029;         // answer file without type or BTXX
constexpr int kUnknownAnswerFile = 1004030;        // unknown WJLX
constexpr int kAgentRecordUnread = 1004031;        // kjywrxxb unreadable
constexpr int kFeedbackTableClosed = 1004047;      // fkb not opened
constexpr int kFeedbackStateFailed = 1004048;      // sbzb feedback update failed
constexpr int kDeclarationStateFailed = 1004060;   // sent mark not changed
constexpr int kAcceptanceUnread = 1004061;         // slxh unreadable
constexpr int kNoDeclarationRow = 1004062;         // declaration not in sbzb
constexpr int kFeedbackOtherDeclaration = 1004064; // feedback of another WYSBH
constexpr int kFeedbackRowFailed = 1004067;        // fkb row not written
constexpr int kFeedbackRefused = 1004068;          // report line: not accepted
constexpr int kFeedbackAccepted = 1004069;         // report line: accepted
constexpr int kFeedbackStored = 1004071;           // report line: feedback stored

// Deduction feedback.
constexpr int kDeductionStateFailed = 1004046; // sbzb deduction update failed
constexpr int kDeductionFailedLine = 1004065;  // report line: not deducted
constexpr int kDeductionDoneLine = 1004066;    // report line: deducted
constexpr int kDeductionStored = 1004070;      // report line: deduction feedback stored

// Declaration files.
constexpr int kDeclarationRowsUnread = 6312007; // declaration rows unreadable
constexpr int kNoDeclarationRows = 6312025;     // no rows (also: taxpayer rows unreadable)

// Older declaration files: their queries.
constexpr int kShareholdersUnread = 1004032;       // gdtzzxxb
constexpr int kForeignPersonsUnread = 1004033;     // wjryjcxxb
constexpr int kTaxpayersUnread = 1004034;          // nsrjcxxb
constexpr int kReportLinesUnread = 1004035;        // kjsdsbgb
constexpr int kForeignWageDetailsUnread = 1004036; // WJRYXJMXB
constexpr int kNonResidentBonusUnread = 1004037;   // WZSGRSYJJB
constexpr int kWageDetailsUnread = 1004038;        // zcgzxjmxb
constexpr int kBackPayUnread = 1004039;            // bfgzb
constexpr int kNonWageIncomeUnread = 1004040;      // fgzxjb
constexpr int kContractEndUnread = 1004041;        // jchtbcb
constexpr int kEarlyRetirementUnread = 1004042;    // ntbcb
constexpr int kAnnualBonusUnread = 1004043;        // qnycxsr
constexpr int kSpecialIndustryUnread = 1004044;    // tshygzxjb
constexpr int kStockOptionUnread = 1004080;        // gpqqxqsrmxb

} // namespace qelv::tolvar::msgid
