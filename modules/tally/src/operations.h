#pragma once

// The module's functions that run an exchange instead of showing a page. Each answers false
// with the reason for the operator when it refuses (nothing to send, a month already sent);
// once it ran, the exchange's own texts are shown and it answers true.

#include <string>

class QWidget;

namespace qelv::tally {

// The month in work (the main page's choice): its declaration prepared, then sent (6012).
bool DeclareMonth(std::string &message);
// Feedback (6022) of every declaration that waits for it.
bool FetchFeedback(std::string &message);
// The back-entry page (the view module's ShowBlgj).
bool OpenBackEntry(std::string &message);
// The back-entry page's functions, on the months of glsSDYF: build their declarations, send
// them (6013), fetch their audit (6024), and move the audited months into withholding.
bool BuildBackEntryMonths(std::string &message);
bool SendBackEntryMonths(std::string &message);
// The same packs saved to a folder the operator picks, and a bureau audit file the operator
// picks applied as the fetched audit is; parent is the pickers' parent.
bool ExportBackEntryMonths(QWidget *parent, std::string &message);
bool ImportAuditFile(QWidget *parent, std::string &message);
bool FetchBackEntryFeedback(std::string &message);
bool FinishBackEntry(std::string &message);

} // namespace qelv::tally
