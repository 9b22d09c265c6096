/*
 * Turns an XML report configuration plus a project file into a laid-out report, then previews or
 * prints it. InitReport resets the per-job state, checks both files, applies the page setup,
 * checks the printer and calls GetRptConfigInfo. GetRptConfigInfo either selects a report already
 * in the project or builds a new one: a banded list (GetCustomReport) or an absolute-position form
 * (GetPositionReport). The builders share member state: ColumnWidths, RowHeights, CellIds,
 * m_scale, Region, DataBand and DataView, plus the two global margins. Each control gets a unique
 * name from NewControlIndex. ExecuteReport must come after a successful InitReport, because it
 * needs ReportName and the loaded project.
 */
#include "qelv/pressa/rvreport.h"

#include "qelv/core/gbk.h"
#include "qelv/pressa/device.h"
#include "qelv/pressa/error.h"
#include "qelv/pressa/memo.h"
#include "qelv/pressa/projectfile.h"
#include "qelv/pressa/rvformpreview.h"
#include "qelv/pressa/rvrptglobal.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace qelv::pressa {

// Page margins in inches, shared across the builders. GetCustomReport and GetPositionReport
// overwrite them from the printer's offsets, and GetReportWidth and CreateCustomPageFooter read
// them afterwards.
double GlobalReportMarginLeft = 0.3;
double GlobalReportMarginTop = 0.4;

namespace {

// Both heights are in inches, the unit every layout value here uses after mmAttr's conversion.
constexpr double kRowHeight = 0.25;   // data and totals rows
constexpr double kFooterHeight = 0.2; // page-number footer

// An empty path is rejected before Qt is asked. A path naming a directory also fails, because it
// must be an existing regular file.
bool fileExists(const std::string &path)
{
    if (path.empty())
        return false;
    const QFileInfo fi(QString::fromStdString(path));
    return fi.exists() && fi.isFile();
}

// Returns only element children, in document order, so text and comment nodes never count as
// columns or rows. Because of this, an index into the result matches the indexes used by
// ColumnWidths, RowHeights and CellIds.
std::vector<QDomElement> childElements(const QDomNode &node)
{
    std::vector<QDomElement> out;
    for (QDomElement e = node.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        out.push_back(e);
    return out;
}

std::string attr(const QDomNode &n, const char *name)
{
    return GetNodeAttr(n, QString::fromLatin1(name));
}

// Cell and root types: trimmed, ASCII case ignored.
bool isType(const QDomNode &n, std::string_view type)
{
    return CompareStrs(text::trim(attr(n, "Type")), type);
}

// Column and heading-row types: ASCII case ignored, not trimmed.
bool isTypeUntrimmed(const QDomNode &n, std::string_view type)
{
    return CompareStrs(attr(n, "Type"), type);
}

// Reads a millimetre attribute and converts it to inches, the unit all control positions and sizes
// are set in.
double mmAttr(const QDomNode &n, const char *name)
{
    return GetMMToInch(GetNodeAttrFloat(n, QString::fromLatin1(name)));
}

// QDomElement::text joins the text of all descendants, so nested markup inside a cell adds to its
// caption.
std::string nodeText(const QDomNode &n)
{
    return n.toElement().text().toStdString();
}

// The tag name is trimmed and compared ignoring ASCII case, unlike the exact tagName checks used
// for DataField and Row elsewhere.
bool isName(const QDomElement &e, std::string_view name)
{
    return CompareStrs(text::trim(e.tagName().toStdString()), name);
}

} // namespace

// ---- job ----

TRvReport::TRvReport()
    : Project(std::make_unique<TRvProject>())
    , Writer(std::make_unique<TRvNDRWriter>())
{
    // The data connection is given the fixed name kJobConnection. Data views loaded in
    // GetRptConfigInfo and built in CreateDataViewInstanse are bound to this same name.
    Writer->statusFormat = "正在生成第 %p 页";
    Connection.Name = kJobConnection;
}

TRvReport::~TRvReport()
{
    // Closing here releases whatever the last InitReport or ExecuteReport left open in the
    // project.
    Project->Close();
}

void TRvReport::SetParam(const std::string &name, const std::string &value)
{
    // Names are matched with CompareStrs, so a differently cased name updates the existing entry
    // instead of adding a second one. Every matching entry gets the new value. A new name is
    // appended only when nothing matched.
    bool known = false;
    for (auto &[n, v] : CallerParams)
        if (CompareStrs(n, name)) {
            v = value;
            known = true;
        }
    if (!known)
        CallerParams.emplace_back(name, value);
    // The list is kept even while the project is closed. ApplyCallerParams replays it after
    // GetRptConfigInfo loads the project, because InitReport closes the project first.
    if (Project->IsOpen())
        Project->SetParam(name, value);
}

void TRvReport::ApplyCallerParams()
{
    // Does nothing before the project is open. Every stored pair is sent, so a later replay
    // repeats all of them.
    if (Project->IsOpen())
        for (const auto &[n, v] : CallerParams)
            Project->SetParam(n, v);
}

void TRvReport::SetRecDataSet(DataSource *dataSet)
{
    // A null argument is ignored and the previous data set stays. To detach a data set, this
    // cannot be passed null.
    if (dataSet)
        DataSet = dataSet;
}

bool TRvReport::InitReport(std::string &err)
{
    // Per-job layout state is cleared so a second run on the same object starts from empty tables,
    // a fresh counter for the MyParamPm8988 parameters and a scale of 100.
    err.clear();
    ParamCounter = 0;
    ControlCounter = 0;
    ColumnWidths.clear();
    RowHeights.clear();
    CellIds.clear();
    DataView = nullptr;
    DataBand = nullptr;
    Region = nullptr;
    m_scale = 100.0;
    Project->Close();

    // err is set before each check, so returning false at that check carries the matching message.
    err = "打印报表模板文件不存在!";
    if (!fileExists(ProjectFile()))
        return false;
    err = "打印报表配置文件不存在!";
    if (!fileExists(ConfigFile))
        return false;
    // The files are only read here: their permissions stay as the caller set them.

    if (!Preview && ShowSetup) {
        // Only when printing with ShowSetup set is the setup dialog shown. In every other case the
        // saved setup is applied silently, if it can be read.
        std::string answer;
        TPrintConfig dialog;
        const bool ok = GenerateSetup(SetupFile, ConfigFile, 0, 0, 0, false, dialog, answer, 0,
                                      AppHandle);
        // The dialog's answer is "0" to apply the setup or "1" to cancel. Any other result, or a
        // failed dialog, ends the job with the answer text, or with a fixed message if the answer
        // is empty.
        if (ok && answer == "0") {
            std::string e;
            if (GetSetupConfig(SetupFile, ConfigFile, Config, e))
                AdjustReport(Project.get(), Writer.get(), m_scale, Config, true, false);
        } else if (ok && answer == "1") {
            // A fixed marker rather than a message, so callers can tell a user cancel from a
            // failure.
            err = "@cancel@";
            return false;
        } else {
            // The dialog could not run or its setup could not be saved: say why.
            err = answer.empty() ? "页面设置失败!" : answer;
            return false;
        }
    } else {
        std::string e;
        if (GetSetupConfig(SetupFile, ConfigFile, Config, e))
            AdjustReport(Project.get(), Writer.get(), m_scale, Config, true, false);
    }

    // Preview needs no printer. When printing, the device name comes first, and the configured
    // driver name is used only when the device reports no name.
    if (!Preview) {
        std::string name = RPDev().deviceName();
        if (name.empty())
            name = Config.DriverName;
        std::string msg;
        if (!CheckPrinterStatus(name, msg)) {
            err = msg;
            return false;
        }
    }
    // On success this leaves err empty, because GetRptConfigInfo clears it when the report is
    // built.
    return GetRptConfigInfo(err);
}

bool TRvReport::GetRptConfigInfo(std::string &err)
{
    // Unlike the later checks, a parse failure throws a ReportError with the parser's text instead
    // of returning false.
    err = "读取配置文件出现错误!";
    std::string parseError;
    if (!LoadConfigDocument(ConfigFile, ConfigDoc, &parseError))
        throw ReportError("读取配置文件出现错误!" + parseError);
    // The guard resets ConfigDoc on every exit, including returns and exceptions, so the parsed
    // document never outlives this call.
    struct Release
    {
        QDomDocument &doc;
        ~Release() { doc = QDomDocument(); }
    } release{ConfigDoc};

    const QDomElement root = ConfigDoc.documentElement();
    err = "读取配置文件错误：配置文件为空或格式不对!";
    if (root.isNull())
        return false;
    // The title is optional. When present, the trimmed value goes to the project parameter
    // ReportTitle, the writer's header and the Title member.
    if (root.hasAttribute(QStringLiteral("Title"))) {
        const std::string title = text::trim(attr(root, "Title"));
        Project->SetParam("ReportTitle", title);
        Writer->header.title = title;
        Title = title;
    }
    err = "读取配置文件错误：没有定义报表类型(Type)!";
    if (!root.hasAttribute(QStringLiteral("Type")))
        return false;
    const std::string type = text::trim(attr(root, "Type"));
    bool ok = false;
    // RvModel uses a report already designed in the project file, found later by ExecuteReport
    // through Name. RvCustom and RvPosition build a new report, and their builders set ReportName
    // to that report's generated name.
    if (CompareStrs(type, "RvModel")) {
        err = "读取配置文件错误：没有设置报表名称(Name)!";
        if (!root.hasAttribute(QStringLiteral("Name")))
            return false;
        ReportName = text::trim(attr(root, "Name"));
        err = "报表初始化出错!";
        LoadProjectFile(*Project, ProjectFile());
        // The named component must really be a TRaveDataView, otherwise a ReportError is thrown.
        // Rebinding its connection name points it at this job's data set.
        if (root.hasAttribute(QStringLiteral("DataView"))) {
            const std::string name = text::trim(attr(root, "DataView"));
            auto *view = dynamic_cast<TRaveDataView *>(Project->FindComponent(name));
            if (!view)
                throw ReportError("[" + name + "] is not a data view.");
            view->ConnectionName = kJobConnection;
        }
        ok = true;
    } else if (CompareStrs(type, "RvCustom")) {
        err = "报表初始化出错!";
        LoadProjectFile(*Project, ProjectFile());
        ok = GetCustomReport(root, err);
    } else if (CompareStrs(type, "RvPosition")) {
        err = "报表初始化出错!";
        LoadProjectFile(*Project, ProjectFile());
        ok = GetPositionReport(root, err);
    } else {
        err = "读取配置文件错误：报表类型定义错误(Type)!";
        return false;
    }
    // Caller parameters are sent only after the project is loaded, so values set before InitReport
    // reach it.
    if (ok) {
        err.clear();
        ApplyCallerParams();
    }
    return ok;
}

bool TRvReport::ExecuteReport(std::string &err)
{
    // The same file checks as InitReport are repeated, because the files may have changed between
    // the two calls.
    err = "打印报表模板文件不存在!";
    if (!fileExists(ProjectFile()))
        return false;
    err = "打印报表配置文件不存在!";
    if (!fileExists(ConfigFile))
        return false;
    err = "没有指定要打印报表的名称!";
    if (ReportName.empty())
        return false;
    err = "没有找到名称为:[" + ReportName + "]的报表!";
    if (!Project->FindReport(ReportName))
        return false;
    Project->SelectReport(ReportName);
    err = "报表数据源状态不正确!";
    // The data set is bound to the project only when one was given. Connection.DataSet is still
    // updated, possibly to null.
    if (DataSet)
        Project->SetConnection(Connection.Name, DataSet);
    Connection.DataSet = DataSet;
    // Same call as in InitReport, but with the last two flags reversed.
    AdjustReport(Project.get(), Writer.get(), m_scale, Config, false, true);
    try {
        // Previewed picks the variant that reuses an existing preview instead of opening a new
        // form. Either failure closes the project, so a retry must start with InitReport.
        if (Preview) {
            err = "报表预览时出错!";
            const bool ok = Previewed ? GeneratePreviewNoForm(*this) : GeneratePreview(*this);
            if (ok)
                err.clear();
            else
                Project->Close();
            return ok;
        }
        err = "报表打印时出错!";
        // GeneratePrint may write its own message into err, which then reaches the caller in place
        // of the default one.
        if (GeneratePrint(*this, err))
            return true;
        Project->Close();
        return false;
    } catch (...) {
        // Any exception from the preview or print calls is replaced by one generic message. The
        // project is not closed on this path.
        err = "报表打印控件调用出错!";
        return false;
    }
}

// ---- builders shared by the layouts ----

int TRvReport::GetTextAlign(const std::string &text)
{
    // Anything other than Center or Right, including empty or unknown text, falls back to left
    // alignment.
    const std::string t = text::trim(text);
    if (CompareStrs(t, "Center"))
        return codes::kCenter;
    if (CompareStrs(t, "Right"))
        return codes::kRight;
    return codes::kLeft;
}

double TRvReport::GetTextLengthBase(const std::string &text)
{
    // Converts a percentage into a fraction of the available width. For example, "25%" becomes "25
    // " and, once parsed, 0.25. Text without '%', text that fails to parse, and zero or negative
    // results all give 0.1.
    auto pct = text.find('%');
    if (text.empty() || pct == std::string::npos)
        return 0.1;
    // Only the first '%' is blanked, so a second one stays in the text handed to the parser.
    std::string s = text;
    s[pct] = ' ';
    double v = 0;
    if (!StrToFloatDef(s, v))
        return 0.1;
    v /= 100.0;
    return v > 0 ? v : 0.1;
}

double TRvReport::SetTextFont(FontSpec &font, const std::string &fontText)
{
    // The spec is a ';'-separated list of key:value pairs, such as
    // "Font:Arial;Size:12;Style:Bold,Italic". Keys are matched ignoring case. Keys that are absent
    // keep the defaults: Arial, 10, and no style flags.
    const std::string items = text::trim(fontText);
    std::string name = "Arial";
    double size = 10;
    bool bold = false, italic = false, underline = false, strike = false;
    // The loop ends at the first part that sgetpart returns empty, so nothing after an empty part
    // is read.
    for (int i = 0;; ++i) {
        const std::string part = sgetpart(items, ';', i);
        if (part.empty())
            break;
        const std::string key = text::trim(sgetpart(part, ':', 0));
        const std::string value = text::trim(sgetpart(part, ':', 1));
        if (CompareStrs(key, "Font")) {
            if (!value.empty())
                name = value;
        } else if (CompareStrs(key, "Size")) {
            // A size that is not an integer is ignored and the previous size stays.
            int v = 0;
            if (StrToIntDef(value, v))
                size = v;
        } else if (CompareStrs(key, "Style")) {
            if (!value.empty()) {
                // A non-empty Style replaces all four flags, so a later Style key overrides an
                // earlier one instead of adding to it. Unknown style words are ignored.
                bold = italic = underline = strike = false;
                for (int j = 0;; ++j) {
                    const std::string style = text::trim(sgetpart(value, ',', j));
                    if (sgetpart(value, ',', j).empty())
                        break;
                    if (CompareStrs(style, "Bold"))
                        bold = true;
                    else if (CompareStrs(style, "Italic"))
                        italic = true;
                    else if (CompareStrs(style, "Underline"))
                        underline = true;
                    else if (CompareStrs(style, "StrikeOut"))
                        strike = true;
                }
            }
        }
    }
    font.name = name;
    font.size = size;
    font.bold = bold;
    font.italic = italic;
    font.underline = underline;
    font.strikeOut = strike;
    // The returned height is in inches and depends only on name and size. Callers use it to size
    // and centre the control.
    return GetInchFontHeight(name, size);
}

double TRvReport::SetTitleTextFont(FontSpec &font, const std::string &fontText)
{
    return SetTextFont(font, fontText);
}

double TRvReport::SetDataTextFont(FontSpec &font, const std::string &fontText)
{
    return SetTextFont(font, fontText);
}

void TRvReport::NextTextToken(std::string &s, TokenKind &kind, std::string &token)
{
    // Removes one token from the front of s. A token is either a quoted literal or a name, and
    // tokens are separated by '+'. Each consumed character is blanked in s and s is trimmed at the
    // end, so repeated calls walk the expression.
    token.clear();
    s = text::trim(s);
    // Inside a quoted literal, a quote ends the literal only when only blanks follow it up to the
    // next '+' or the end of the string. Any other character after the quote reopens the literal,
    // so "'a' b'" stays one literal.
    const bool quoted = !s.empty() && s[0] == '\'';
    bool closed = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (quoted) {
            if (closed)
                closed = s[i] == ' ' || s[i] == '+';
            if (closed && s[i] == '+') {
                s[i] = ' ';
                break;
            }
            if (!closed)
                closed = i > 0 && s[i] == '\'';
        } else if (s[i] == '+') {
            s[i] = ' ';
            break;
        }
        token += s[i];
        s[i] = ' ';
    }
    token = text::trim(token);
    s = text::trim(s);
    // For example, "'Page '+Report.CurrentPage" first yields Literal with the text "Page ", then
    // Name with "Report.CurrentPage". If no closing quote was found, only the opening quote is
    // removed.
    if (quoted) {
        // The quotes go; blanks inside the literal stay.
        kind = TokenKind::Literal;
        token.erase(0, 1);
        if (closed && !token.empty())
            token.pop_back();
    } else {
        kind = TokenKind::Name;
    }
    // An empty token, such as one from a bare '+', is reported as Empty so the caller skips it.
    if (token.empty())
        kind = TokenKind::Empty;
}

std::string TRvReport::GetTextParam(const std::string &expression)
{
    // Rewrites a mixed expression into parameter references. Each literal is stored as a new
    // project parameter, and names pass through unchanged.
    std::string s = text::trim(expression);
    std::string result;
    while (!s.empty()) {
        TokenKind kind = TokenKind::Empty;
        std::string token;
        NextTextToken(s, kind, token);
        if (kind == TokenKind::Literal) {
            // ParamCounter keeps rising until InitReport resets it, so literals in every cell of
            // one report get distinct parameter names.
            const std::string name = "MyParamPm8988" + std::to_string(++ParamCounter);
            Project->SetParam(name, token);
            result += " + Param." + name;
        } else if (kind == TokenKind::Name) {
            result += " + " + token;
        }
    }
    // Every piece was added with a leading " + ", so the first three characters are dropped. For
    // example, "'A'+X" gives "Param.MyParamPm89881 + X" when the counter started at 0.
    if (!result.empty())
        result.erase(0, 3);
    return result;
}

TRaveHLine *TRvReport::HLine(Page &page, Component &parent, double top, double left, double width)
{
    // Rules are drawn as controls with zero height, placed in the parent's coordinates.
    auto *l = page.Add<TRaveHLine>(&parent, "HLine" + std::to_string(NewControlIndex()));
    l->Top = top;
    l->Left = left;
    l->Width = width;
    l->Height = 0;
    return l;
}

TRaveVLine *TRvReport::VLine(Page &page, Component &parent, double top, double left, double height)
{
    auto *l = page.Add<TRaveVLine>(&parent, "VLine" + std::to_string(NewControlIndex()));
    l->Top = top;
    l->Left = left;
    l->Height = height;
    l->Width = 0;
    return l;
}

void TRvReport::FitMemo(TRaveMemo &memo, double cellTop, double cellLeft, double cellWidth,
                        double cellHeight, double fh)
{
    // The memo is inset 0.02 inch on each side of the cell.
    memo.Left = cellLeft + 0.02;
    memo.Width = cellWidth - 0.04;
    const double width = GetInchFontWidth(memo.Font.name, memo.Font.size, memo.Font, memo.Text()) /
                         (memo.Width + 0.05);
    // Estimates the wrapped line count from the text width. For example, text 3.0 inches wide in a
    // memo 1.96 wide gives 3.0 / 2.01, about 1.49, which truncates to 1, so 2 lines.
    const int lines = static_cast<int>(std::trunc(width)) + 1;
    const double d = cellHeight - lines * fh;
    // When the lines fit, the text is centred vertically. With 2 lines of 0.17 in a 0.5 cell, d is
    // 0.16 and the memo starts 0.08 down. When they do not fit, the memo starts at the cell top.
    memo.Top = d < 0 ? cellTop : cellTop + d / 2;
    // The height is the average of the text block and the cell, plus 0.1. In the example that is
    // (0.34 + 0.5) / 2 + 0.1 = 0.52.
    memo.Height = (lines * fh + cellHeight) / 2 + 0.1;
}

QDomNode TRvReport::FindBand(const QDomElement &root, const char *type) const
{
    // Returns a null node when no Band element has the requested Type. Callers test isNull before
    // building that section.
    QDomNode found;
    FindNodeByAttr(root, QStringLiteral("Band"), QStringLiteral("Type"), found,
                   QString::fromLatin1(type));
    return found;
}

// ---- list reports ----

bool TRvReport::GetCustomReport(const QDomElement &root, std::string &err)
{
    try {
        err.clear();
        // The list layout is always built into a new report, replacing any ReportName read
        // earlier.
        Report *report = Project->NewReport();
        ReportName = report->Name;
        Page &page = *report->FirstPage();
        PrinterDevice &dev = RPDev();
        const QPointF offset = dev.physicalOffset();
        // Margins are the printer's physical offset plus a fixed 0.3 inch left and 0.4 inch top.
        // They are stored globally for the width and footer code below.
        GlobalReportMarginLeft = offset.x() + 0.3;
        GlobalReportMarginTop = offset.y() + 0.4;
        const double ML = GlobalReportMarginLeft;
        const double MT = GlobalReportMarginTop;

        const QDomNode viewBand = FindBand(root, "DataView");
        // This must run before the page and region are sized, because it sets PageWidth,
        // PageHeight, ReportWidth, VisibleColumns and possibly m_scale.
        GetReportWidth(viewBand);
        Connection.DataSet = DataSet;
        Project->SetConnection(Connection.Name, DataSet);
        page.PageWidth = PageWidth;
        page.PageHeight = PageHeight;
        // Orientation is 1 when the page is wider than it is tall, and 0 otherwise.
        page.Orientation = PageWidth > PageHeight ? 1 : 0;

        // A bottom strip of 0.5 inch below the region is left free for the page-number footer that
        // CreateCustomPageFooter places right under it.
        Region = page.Add<TRaveRegion>(&page, "Region" + std::to_string(NewControlIndex()));
        Region->Top = MT;
        Region->Left = ML;
        Region->Width = ReportWidth;
        Region->Height = PageHeight - MT - 0.5;
        // When shrunk to fit, the region is made taller in proportion. For example, 10 inches at a
        // scale of 80 becomes 12.5.
        if (m_scale != 100.0)
            Region->Height = Region->Height * 100.0 / m_scale;

        const QDomNode header = FindBand(root, "Header");
        if (!header.isNull())
            CreateCustomHeader(header, page, *Region);
        // The order of the calls matters. Headings and totals rely on ColumnWidths filled by
        // whichever of them runs first. Totals and the footer band link to DataBand, which exists
        // only once the data view has been built.
        if (VisibleColumns > 0 && !FindBand(root, "DataTitle").isNull())
            CreateCustomDataTitle(root, page, *Region);
        if (VisibleColumns > 0 && !viewBand.isNull())
            CreateCustomDataview(viewBand, page, *Region);
        if (VisibleColumns > 0 && !FindBand(root, "Total").isNull())
            CreateCustomTotal(root, page, *Region);
        const QDomNode footer = FindBand(root, "Footer");
        if (!footer.isNull())
            CreateCustomFooter(footer, page, *Region);
        // The page-number footer is added even when there are no visible columns.
        CreateCustomPageFooter(QDomNode(), page);
        return true;
    } catch (...) {
        err = "初始化报表过程中出错!";
        return false;
    }
}

void TRvReport::GetReportWidth(const QDomNode &viewBand)
{
    // Starts from an 8.5 x 11 inch page when the device reports no paper size. In landscape the
    // two are swapped.
    PageWidth = 8.5;
    PageHeight = 11.0;
    PrinterDevice &dev = RPDev();
    double w = 0, h = 0;
    if (dev.paperSize(w, h)) {
        PageWidth = w;
        PageHeight = h;
    }
    if (dev.orientation() == kOrientLandscape)
        std::swap(PageWidth, PageHeight);

    ColumnsWidth = 0;
    const auto columns = childElements(viewBand);
    ColumnCount = static_cast<int>(columns.size());
    VisibleColumns = 0;
    // Only DataField children with Visible exactly "1" are counted. A zero or negative Length
    // counts as 1 inch.
    for (const QDomElement &c : columns)
        if (c.tagName() == QLatin1String("DataField") && attr(c, "Visible") == "1") {
            ++VisibleColumns;
            const double len = mmAttr(c, "Length");
            ColumnsWidth += len > 0 ? len : 1.0;
        }
    const double ML = GlobalReportMarginLeft;
    ReportWidth = ColumnsWidth;
    // Narrow columns are widened to fill the page between the two margins. Wide ones keep their
    // width and set a percentage scale instead. For example, a page 8.27 wide, margins of 0.3 and
    // columns 10 wide give 827 / 10.6, which rounds to 78.
    if (2 * ML + ReportWidth < PageWidth)
        ReportWidth = PageWidth - 2 * ML;
    else
        m_scale = static_cast<double>(RoundHalfEven(PageWidth * 100.0 / (ReportWidth + 2 * ML)));
}

double TRvReport::GetDataFieldLenList(const QDomNode &viewBand)
{
    // ColumnWidths has one slot per child element, and hidden or non-DataField children keep width
    // 0. Every later loop skips zero widths, which keeps indexes aligned with the view band's
    // children.
    const auto columns = childElements(viewBand);
    ColumnWidths.assign(columns.size(), 0.0);
    double sum = 0;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].tagName() == QLatin1String("DataField") &&
            attr(columns[i], "Visible") == "1") {
            const double len = mmAttr(columns[i], "Length");
            ColumnWidths[i] = len > 0 ? len : 1.0;
            sum += ColumnWidths[i];
        }
    // At full scale the visible widths are stretched to ReportWidth in proportion. For example, 2
    // and 3 inches with ReportWidth 7.9 become 3.16 and 4.74. When scaled, the raw sum is returned
    // and widths stay as given.
    if (m_scale == 100.0 && sum > 0) {
        for (double &w : ColumnWidths)
            if (w > 0)
                w = w * ReportWidth / sum;
        return ReportWidth;
    }
    return sum;
}

void TRvReport::CreateCustomHeader(const QDomNode &node, Page &page, TRaveRegion &region)
{
    // The header prints at the top of the body, on the first page and on every new page.
    CreateCustomBand(node, page, region, kPrintBodyHeader, kOccurFirst | kOccurNewPage);
}

void TRvReport::CreateCustomFooter(const QDomNode &node, Page &page, TRaveRegion &region)
{
    // The footer prints once, below the body.
    CreateCustomBand(node, page, region, kPrintBodyFooter, kOccurFirst);
}

void TRvReport::CreateCustomBand(const QDomNode &node, Page &page, TRaveRegion &region,
                                 unsigned printLoc, unsigned printOcc)
{
    // Both header and footer bands are named with the BandHeader prefix.
    auto *band = page.Add<TRaveBand>(&region, "BandHeader" + std::to_string(NewControlIndex()));
    band->Width = region.Width;
    band->Style.PrintLoc = printLoc;
    band->Style.PrintOcc = printOcc;
    // The header is built before DataBand exists, so it is linked later by CreateCustomDataview.
    // The footer is built after, so it links here.
    if (DataBand)
        band->SetControllerBand(DataBand);
    double y = 0.01;
    for (const QDomElement &e : childElements(node)) {
        if (isName(e, "Row"))
            CreateTextRow(e, page, y, *band);
        else if (isName(e, "RowTable"))
            CreateRowTable(e, page, y, *band);
    }
    // y starts at 0.01, so a band whose rows added no height is hidden instead of being given a
    // height.
    if (y != 0.01)
        band->Height = y;
    else
        band->Visible = false;
}

void TRvReport::CreateTextRow(const QDomNode &row, Page &page, double &y, TRaveBand &band)
{
    // Lays out one line of text cells side by side in the band's coordinates. y is advanced past
    // the row for the next element.
    const double rowH = mmAttr(row, "Height");
    double maxFH = 0;
    for (const QDomElement &cell : childElements(row)) {
        double fh = 0;
        const double margin = mmAttr(cell, "Margin");
        const int align = GetTextAlign(attr(cell, "Align"));
        TRaveCustomText *c = nullptr;
        if (isType(cell, "RvText")) {
            auto *t = page.Add<TRaveText>(&band, "Text" + std::to_string(NewControlIndex()));
            t->Text = nodeText(cell);
            c = t;
        } else if (isType(cell, "RvParam")) {
            auto *t = page.Add<TRaveDataText>(&band, "DataText" + std::to_string(NewControlIndex()));
            t->DataField = GetTextParam(nodeText(cell));
            c = t;
        }
        if (c) {
            c->Top = y;
            // A right-aligned cell starts at 0 and loses its margin on the right. Other alignments
            // are indented from the left by the margin.
            c->Left = align == codes::kRight ? 0 : margin;
            c->Width = band.Width - margin;
            c->FontJustify = align;
            c->Truncate = true;
            fh = SetTextFont(c->Font, attr(cell, "Font"));
            c->Height = fh;
            // With a row height set, the text sits on the row's bottom. For example, in a 0.4 row
            // with font height 0.17 it starts 0.23 below y. A font taller than the row starts at
            // y.
            if (rowH > 0)
                c->Top = y + (rowH - fh > 0 ? rowH - fh : 0);
        }
        maxFH = std::max(maxFH, fh);
    }
    // The row takes the larger of its configured height and its tallest font. Cells of other types
    // add nothing.
    y += std::max(rowH, maxFH);
}

void TRvReport::CreateRowTable(const QDomNode &table, Page &page, double &y, TRaveBand &band)
{
    const double tableH = mmAttr(table, "Height");
    const double W = band.Width;
    // A table that is the band's first element (y still 0.01) starts at 0, so its top rule meets
    // the band edge.
    double rowTop = y - 0.01 > 0.01 ? y : 0;
    HLine(page, band, rowTop, 0, W);
    VLine(page, band, rowTop, 0, tableH);
    for (const QDomElement &row : childElements(table)) {
        const double rowH = mmAttr(row, "Height");
        double x = 0;
        for (const QDomElement &cell : childElements(row)) {
            // Once a cell has reached the full width W, any remaining cells in the row are
            // dropped.
            if (x == W)
                break;
            const double cellLeft = x;
            double cellW = GetTextLengthBase(attr(cell, "LengthBase")) * W;
            const double ownH = mmAttr(cell, "Height");
            const double cellH = ownH > 0 ? ownH : rowH;
            // A cell that would end within 0.0001 of the right edge, or past it, is cut to the
            // remaining width and closes the row. For example, with W 8 and bases 30%, 30% and
            // 40%, the cells are 2.4, 2.4 and exactly the last 3.2.
            if (W - x - cellW < 0.0001) {
                cellW = W - x;
                x = W;
            } else {
                x += cellW;
            }
            const int align = GetTextAlign(attr(cell, "Align"));
            auto memoAt = [&](const QDomElement &src, double top, double h, int justify) {
                auto *m = page.Add<TRaveMemo>(&band, "RvMemo" + std::to_string(NewControlIndex()));
                m->SetText(nodeText(src));
                m->FontJustify = justify;
                m->Truncate = true;
                const double fh = SetTextFont(m->Font, attr(src, "Font"));
                FitMemo(*m, top, cellLeft, cellW, h, fh);
            };
            auto dataAt = [&](const QDomElement &src, double top, double h, int justify) {
                auto *t = page.Add<TRaveDataText>(&band,
                                                  "RvMemo" + std::to_string(NewControlIndex()));
                t->DataField = GetTextParam(nodeText(src));
                t->FontJustify = justify;
                t->Truncate = true;
                const double fh = SetTextFont(t->Font, attr(src, "Font"));
                t->Top = (h - fh) / 2 + top;
                t->Left = cellLeft + 0.02;
                t->Width = cellW - 0.04;
                t->Height = fh;
            };
            if (isType(cell, "RvText")) {
                memoAt(cell, rowTop, cellH, align);
            } else if (isType(cell, "RvParam")) {
                dataAt(cell, rowTop, cellH, align);
            } else if (isType(cell, "RvLines")) {
                double lineTop = rowTop;
                for (const QDomElement &line : childElements(cell)) {
                    const double own = mmAttr(line, "Height");
                    const double lineH = own > 0 ? own : cellH;
                    if (isType(line, "RvText")) {
                        memoAt(line, lineTop, lineH, GetTextAlign(attr(line, "Align")));
                    } else if (isType(line, "RvParam")) {
                        dataAt(line, lineTop, lineH, GetTextAlign(attr(line, "Align")));
                    }
                    lineTop += lineH;
                }
            }
            // An RvNull cell takes up width but draws no right or bottom rule. Any other type,
            // even an unknown one, is ruled.
            if (!isType(cell, "RvNull")) {
                VLine(page, band, rowTop, x, cellH);
                HLine(page, band, rowTop + cellH, x - cellW, cellW);
            }
        }
        rowTop += rowH;
    }
    // The table's own Height decides how far y moves, not the sum of its row heights.
    y += tableH;
}

void TRvReport::CreateDataViewInstanse(const QDomNode &viewBand)
{
    // One field is made for each visible column, named from the job connection, the column index
    // and the field name. The index keeps two columns on the same field distinct.
    DataView = Project->NewDataObject("DataView" + std::to_string(NewControlIndex()));
    DataView->ConnectionName = kJobConnection;
    const auto columns = childElements(viewBand);
    for (std::size_t i = 0; i < columns.size() && i < ColumnWidths.size(); ++i) {
        if (ColumnWidths[i] == 0)
            continue;
        const QDomElement &c = columns[i];
        const std::string field = attr(c, "Field");
        const std::string format = attr(c, "Format");
        const std::string name = std::string(kJobConnection) + std::to_string(i) + field;
        DataField *f = nullptr;
        if (isTypeUntrimmed(c, "RvString"))
            f = DataView->AddField<TRaveStringField>(name, field);
        else if (isTypeUntrimmed(c, "RvDate"))
            f = DataView->AddField<TRaveDateTimeField>(name, field);
        else if (isTypeUntrimmed(c, "RvInt"))
            f = DataView->AddField<TRaveIntegerField>(name, field);
        else if (isTypeUntrimmed(c, "RvFloat"))
            f = DataView->AddField<TRaveFloatField>(name, field);
        else if (isTypeUntrimmed(c, "RvCurrency"))
            f = DataView->AddField<TRaveBCDField>(name, field);
        // Unknown types create no field. String fields never receive the Format attribute.
        if (f && f->Kind() != FieldKind::String)
            f->DisplayFormat = format;
    }
}

void TRvReport::CreateCustomDataview(const QDomNode &viewBand, Page &page, TRaveRegion &region)
{
    // Only the first of the headings, data and totals builders to run fills ColumnWidths and
    // ColumnsWidth.
    if (ColumnWidths.empty())
        ColumnsWidth = GetDataFieldLenList(viewBand);
    CreateDataViewInstanse(viewBand);
    DataBand = page.Add<TRaveDataBand>(&region, "BandData" + std::to_string(NewControlIndex()));
    DataBand->Width = region.Width;
    DataBand->Height = kRowHeight;
    DataBand->View = DataView;
    // The band draws its left edge and bottom rule here, and each column adds its right edge, so
    // every data row is boxed.
    VLine(page, *DataBand, 0, 0, kRowHeight);
    HLine(page, *DataBand, kRowHeight, 0, ColumnsWidth);
    const auto columns = childElements(viewBand);
    double x = 0;
    for (std::size_t i = 0; i < columns.size() && i < ColumnWidths.size(); ++i) {
        const double w = ColumnWidths[i];
        if (w == 0)
            continue;
        auto *t = page.Add<TRaveDataText>(DataBand, "DataField" + std::to_string(NewControlIndex()));
        t->View = DataView;
        t->DataField = attr(columns[i], "Field");
        t->FontJustify = GetTextAlign(attr(columns[i], "Align"));
        t->Truncate = true;
        const double fh = SetDataTextFont(t->Font, attr(columns[i], "Font"));
        // The text is centred in the 0.25 inch row and inset 0.02 inch from both column edges.
        t->Top = (kRowHeight - fh) / 2;
        t->Left = x + 0.02;
        t->Width = w - 0.04;
        t->Height = (fh + kRowHeight) / 2;
        x += w;
        VLine(page, *DataBand, 0, x, kRowHeight);
    }
    // Links every band created earlier to the data band, such as the header. typeid matches only
    // the exact type TRaveBand, so objects of types derived from it are skipped.
    for (const auto &c : page.Owned())
        if (const auto &o = *c; typeid(o) == typeid(TRaveBand))
            static_cast<TRaveBand *>(c.get())->SetControllerBand(DataBand);
}

void TRvReport::CreateCustomTotal(const QDomElement &root, Page &page, TRaveRegion &region)
{
    const QDomNode viewBand = FindBand(root, "DataView");
    if (ColumnWidths.empty())
        ColumnsWidth = GetDataFieldLenList(viewBand);
    auto *band = page.Add<TRaveBand>(&region, "BandTotal" + std::to_string(NewControlIndex()));
    band->Width = region.Width;
    band->Height = kRowHeight;
    band->SetControllerBand(DataBand);
    band->Style.PrintLoc = kPrintBodyFooter;
    band->Style.PrintOcc = kOccurFirst;
    VLine(page, *band, 0, 0, kRowHeight);
    HLine(page, *band, kRowHeight, 0, ColumnsWidth);
    const auto columns = childElements(viewBand);
    // Each Total cell spans Count columns starting at the 1-based BeginIndex, and both default to
    // 1. For example, BeginIndex 2 and Count 3 over four columns sums widths 1 to 3.
    const int n = static_cast<int>(ColumnWidths.size());
    double x = 0;
    for (const QDomElement &cell : childElements(FindBand(root, "Total"))) {
        int begin = GetNodeAttrInt(cell, QStringLiteral("BeginIndex"));
        int count = GetNodeAttrInt(cell, QStringLiteral("Count"));
        // A cell starting past the last column is skipped, as is one whose span holds only hidden
        // columns.
        if (begin <= 0)
            begin = 1;
        if (count <= 0)
            count = 1;
        // A span past the last column is cut to the columns there are.
        if (begin - 1 >= n || begin - 1 >= static_cast<int>(columns.size()))
            continue;
        const int last = std::min(begin + count - 2, n - 1);
        double w = 0;
        for (int i = begin - 1; i <= last; ++i)
            w += ColumnWidths[i];
        if (w <= 0)
            continue;
        // The field, format, alignment and font all come from the first column of the span.
        const QDomElement &col = columns[begin - 1];
        const double cellLeft = x;
        // Cells are placed one after another from the left in document order. BeginIndex chooses
        // the widths, not the position.
        x += w;
        TRaveCustomText *c = nullptr;
        double fh = 0;
        if (isType(cell, "RvText")) {
            auto *t = page.Add<TRaveText>(band, "DataField" + std::to_string(NewControlIndex()));
            t->Text = nodeText(cell);
            t->FontJustify = codes::kCenter;
            fh = SetDataTextFont(t->Font, attr(col, "Font"));
            c = t;
        } else {
            // Maps each aggregate cell type to the calculation the calc text runs over DataBand's
            // rows. A cell of none of these types still advances x and gets a right rule.
            static const struct
            {
                const char *type;
                int calc;
            } kinds[] = {{"RvTotal", kCalcSum},
                         {"RvCount", kCalcCount},
                         {"RvAverage", kCalcAverage},
                         {"RvMax", kCalcMax},
                         {"RvMin", kCalcMin}};
            for (const auto &k : kinds)
                if (isType(cell, k.type)) {
                    auto *t = page.Add<TRaveCalcText>(band, "DataCalcText" +
                                                                std::to_string(NewControlIndex()));
                    t->Controller = DataBand;
                    t->View = DataView;
                    t->DataField = text::trim(attr(col, "Field"));
                    t->DisplayFormat = text::trim(attr(col, "Format"));
                    t->FontJustify = GetTextAlign(attr(col, "Align"));
                    t->CalcType = k.calc;
                    fh = SetDataTextFont(t->Font, attr(col, "Font"));
                    c = t;
                }
        }
        if (c) {
            c->Truncate = true;
            c->Top = (kRowHeight - fh) / 2;
            c->Left = cellLeft + 0.02;
            c->Width = w - 0.04;
            c->Height = fh;
        }
        VLine(page, *band, 0, x, kRowHeight);
    }
}

void TRvReport::CreateCustomPageFooter(const QDomNode &, Page &page)
{
    // A separate region sits directly under the main region, inside the bottom strip
    // GetCustomReport left free.
    auto *region = page.Add<TRaveRegion>(&page, "RegionFooter" + std::to_string(NewControlIndex()));
    region->Top = Region->Top + Region->Height;
    region->Left = GlobalReportMarginLeft;
    region->Width = ReportWidth;
    region->Height = kFooterHeight;
    auto *band = page.Add<TRaveBand>(region, "BandHeader" + std::to_string(NewControlIndex()));
    band->Width = region->Width;
    band->Height = kFooterHeight;
    // Printed at the top of its own region, on the first page and on each new page.
    band->Style.PrintLoc = kPrintBodyHeader;
    band->Style.PrintOcc = kOccurFirst | kOccurNewPage;
    auto *t = page.Add<TRaveDataText>(band, "RvDataText" + std::to_string(NewControlIndex()));
    const double fh = GetInchFontHeight("Arial", 11);
    t->Top = (kFooterHeight - fh) / 2;
    t->Left = 0;
    t->Width = region->Width;
    t->Height = fh;
    // The three quoted pieces become generated parameters, while Report.CurrentPage and
    // Report.TotalPages pass through as names.
    t->DataField = GetTextParam("'第 '+Report.CurrentPage+'/'+Report.TotalPages+'页'");
    t->Font = FontSpec{};
    t->Font.name = "Arial";
    t->Font.size = 11;
    t->FontJustify = codes::kRight;
    t->Truncate = true;
}

// ---- column headings ----

double TRvReport::GetDataTitleWidthList(const QDomNode &titleBand)
{
    // RowHeights has one slot per child element. Non-Row children get 0, and a Row without a
    // positive Height gets 0.3 inch. The sum returned is the heading band's height.
    const auto rows = childElements(titleBand);
    const int n = static_cast<int>(rows.size());
    RowHeights.assign(n, 0.0);
    double sum = 0;
    for (int i = 0; i < n; ++i)
        if (rows[i].tagName() == QLatin1String("Row")) {
            const double h = mmAttr(rows[i], "Height");
            RowHeights[i] = h > 0 ? h : 0.3;
            sum += RowHeights[i];
        }
    int counter = 0;
    // CellIds gives each heading cell an id per row and column. Equal ids in one column on
    // adjacent rows mean a single cell spanning those rows, and 0 means no cell.
    CellIds.assign(n, std::vector<int>(ColumnCount, 0));
    // Built from the bottom row up, and each row first copies the row below. Columns that a row
    // does not define keep the id from below, which makes that lower cell reach up through the
    // row.
    for (int r = n - 1; r >= 0; --r) {
        const bool last = r == n - 1;
        if (!last)
            CellIds[r] = CellIds[r + 1];
        const QDomElement &row = rows[r];
        // Detail and index rows give every column its own new id, so they never span upward from
        // below.
        if (isTypeUntrimmed(row, "RvTitleIndex") || isTypeUntrimmed(row, "RvTitleDetail")) {
            for (int j = 0; j < ColumnCount; ++j)
                CellIds[r][j] = ++counter;
        } else if (isTypeUntrimmed(row, "RvTitleParent")) {
            for (const QDomElement &g : childElements(row)) {
                if (g.tagName() != QLatin1String("TitleFiled"))
                    continue;
                // One new id per group. Each column in BeginIndex..BeginIndex+Count-1 that exists
                // gets it. For example, with three columns, a Detail row below gives [1,2,3] and a
                // group over columns 1 to 2 makes this row [4,4,3].
                ++counter;
                int begin = GetNodeAttrInt(g, QStringLiteral("BeginIndex"));
                int count = GetNodeAttrInt(g, QStringLiteral("Count"));
                if (begin <= 0)
                    begin = 1;
                if (count <= 0)
                    count = 1;
                for (int j = begin - 1; j <= begin + count - 2 && j < ColumnCount; ++j)
                    CellIds[r][j] = counter;
            }
        } else if (!last) {
            // Other non-last rows, such as text rows, are cleared so no heading cell extends into
            // them.
            std::fill(CellIds[r].begin(), CellIds[r].end(), 0);
        }
    }
    return sum;
}

bool TRvReport::CurRowNeedButtomLine(int row) const
{
    // Ruled full width only when every column's cell closes on this row; a cell that reaches
    // up through the row from below must not be struck through.
    if (row < 0 || row + 1 >= static_cast<int>(CellIds.size()))
        return false;
    for (int j = 0; j < ColumnCount; ++j) {
        const int id = CellIds[row][j];
        if (id != 0 && id == CellIds[row + 1][j])
            return false;
    }
    return true;
}

void TRvReport::GetCellPosInches(int row, int col, CellPos &pos, int span) const
{
    // Any out-of-range row or column returns an all-zero position.
    pos = CellPos{};
    const int n = static_cast<int>(ColumnWidths.size());
    if (row < 0 || row >= static_cast<int>(CellIds.size()) || col < 0 || col >= n)
        return;
    const int id = CellIds[row][col];
    // top adds every row down to this one whose id differs in this column. height walks upward
    // while the id holds. For [4,4,3] over [1,2,3], column 3 of the lower row gets top 0 and the
    // height of both rows.
    for (int i = 0; i <= row; ++i)
        if (CellIds[i][col] != id)
            pos.top += RowHeights[i];
    for (int j = 0; j < col; ++j)
        pos.left += ColumnWidths[j];
    for (int j = col; j < col + span && j < n; ++j)
        pos.width += ColumnWidths[j];
    // span widens the cell to the right, stopping at the last column.
    for (int i = row; i >= 0 && CellIds[i][col] == id; --i)
        pos.height += RowHeights[i];
}

void TRvReport::CreateCustomDataTitle(const QDomElement &root, Page &page, TRaveRegion &region)
{
    const QDomNode viewBand = FindBand(root, "DataView");
    const QDomNode titleBand = FindBand(root, "DataTitle");
    if (ColumnWidths.empty())
        ColumnsWidth = GetDataFieldLenList(viewBand);
    // Must run after ColumnWidths is filled, because CellIds uses ColumnCount. The band height is
    // the sum of the heading rows.
    const double H = GetDataTitleWidthList(titleBand);
    auto *band = page.Add<TRaveBand>(&region, "BandTitle" + std::to_string(NewControlIndex()));
    band->Width = region.Width;
    band->Height = H;
    band->Style.PrintLoc = kPrintBodyHeader;
    band->Style.PrintOcc = kOccurFirst | kOccurNewPage;
    VLine(page, *band, 0, 0, H);
    HLine(page, *band, H, 0, ColumnsWidth);
    // Tracks the type of the last heading row drawn. The row builders use it to decide whether a
    // top rule is needed.
    std::string previous;
    const auto rows = childElements(titleBand);
    // Rows are indexed over all child elements so i matches RowHeights and CellIds. Non-Row
    // children are skipped but keep their slot.
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const QDomElement &row = rows[i];
        if (!isName(row, "Row"))
            continue;
        if (isTypeUntrimmed(row, "RvTitleText")) {
            CreateTitleTextRow(row, i, *band, page, previous);
            previous = "RvTitleText";
        } else if (isTypeUntrimmed(row, "RvTitleParent")) {
            CreateTitleParentRow(row, i, *band, page, previous);
            previous = "RvTitleParent";
        } else if (isTypeUntrimmed(row, "RvTitleDetail")) {
            CreateTitleDetailRow(viewBand, i, *band, page, previous);
            previous = "RvTitleDetail";
        } else if (isTypeUntrimmed(row, "RvTitleIndex")) {
            CreateTitleIndexRow(viewBand, i, *band, page, previous);
            previous = "RvTitleIndex";
        }
    }
}

namespace {

// Vertical span of one heading row inside the heading band, in inches.
struct RowFrame
{
    double top = 0;
    double bottom = 0;
};

// For heights [0.3, 0.5] and index 1, bottom is 0.8 and top is 0.3.
RowFrame rowFrame(const std::vector<double> &heights, int rowIndex)
{
    RowFrame f;
    for (int i = 0; i <= rowIndex && i < static_cast<int>(heights.size()); ++i)
        f.bottom += heights[i];
    f.top = f.bottom - heights[rowIndex];
    return f;
}

// The fixed font of group, detail and index headings: Arial 10 with default style.
FontSpec headingFont()
{
    FontSpec f;
    f.name = "Arial";
    f.size = 10;
    return f;
}

} // namespace

void TRvReport::CreateTitleTextRow(const QDomNode &row, int rowIndex, TRaveBand &band, Page &page,
                                   const std::string &previous)
{
    const RowFrame f = rowFrame(RowHeights, rowIndex);
    // At full scale the row uses ReportWidth unless the columns fill less than 90% of it. When
    // scaled, it uses the columns' width.
    double W = ColumnsWidth;
    if (m_scale == 100.0)
        W = 0.9 * ReportWidth >= ColumnsWidth ? ReportWidth : ColumnsWidth;
    // Consecutive text rows share a rule: only the first draws its top line, and each draws its
    // bottom line.
    if (previous != "RvTitleText")
        HLine(page, band, f.top, 0, W);
    HLine(page, band, f.bottom, 0, W);
    const double H = RowHeights[rowIndex];
    double x = 0;
    for (const QDomElement &cell : childElements(row)) {
        // Cells are cut at the right edge exactly as in CreateRowTable.
        if (x == W)
            break;
        const double cellLeft = x;
        double cellW = GetTextLengthBase(attr(cell, "LengthBase")) * W;
        if (W - x - cellW < 0.0001) {
            cellW = W - x;
            x = W;
        } else {
            x += cellW;
        }
        if (isType(cell, "RvText")) {
            auto *m = page.Add<TRaveMemo>(&band, "RvMemo" + std::to_string(NewControlIndex()));
            m->SetText(text::trim(nodeText(cell)));
            m->FontJustify = GetTextAlign(attr(cell, "Align"));
            m->Truncate = true;
            const double fh = SetTitleTextFont(m->Font, attr(cell, "Font"));
            FitMemo(*m, f.top, cellLeft, cellW, H, fh);
        } else if (isType(cell, "RvParam")) {
            auto *t = page.Add<TRaveDataText>(&band, "RvMemo" + std::to_string(NewControlIndex()));
            t->DataField = GetTextParam(nodeText(cell));
            t->FontJustify = GetTextAlign(attr(cell, "Align"));
            t->Truncate = true;
            const double fh = SetTitleTextFont(t->Font, attr(cell, "Font"));
            t->Top = (H - fh) / 2 + f.top;
            t->Left = cellLeft + 0.02;
            t->Width = cellW - 0.04;
            t->Height = fh;
        }
        // Every cell, whatever its type, gets a right rule reaching the row's height.
        VLine(page, band, f.top, x, H);
    }
}

namespace {

// How a group, detail or index row is ruled: whether it is the last row and ruled below whole.
struct HeadingRow
{
    // Filled by RuleHeadingRow and passed to CloseHeadingCell for each cell of the row.
    bool last = false;
    bool ruled = false;
};

} // namespace

void TRvReport::RuleHeadingRow(int rowIndex, TRaveBand &band, Page &page,
                               const std::string &previous, bool &last, bool &ruled)
{
    // The last heading row gets no bottom rule here, because the band's own line at its full
    // height closes it.
    const RowFrame f = rowFrame(RowHeights, rowIndex);
    last = rowIndex == static_cast<int>(CellIds.size()) - 1;
    ruled = false;
    // A top rule is needed only when nothing above has ruled this edge: the first heading row, or
    // a row after a text row.
    if (previous.empty() || previous == "RvTitleText")
        HLine(page, band, f.top, 0, ColumnsWidth);
    // A full-width rule is drawn only when no cell continues into the next row, as
    // CurRowNeedButtomLine checks. Otherwise CloseHeadingCell rules each cell separately.
    if (!last && CurRowNeedButtomLine(rowIndex)) {
        HLine(page, band, f.bottom, 0, ColumnsWidth);
        ruled = true;
    }
}

void TRvReport::CloseHeadingCell(const CellPos &pos, double rowBottom, bool last, bool ruled,
                                 TRaveBand &band, Page &page)
{
    // The right rule runs the cell's whole height, which can cover several rows when the cell
    // spans them.
    VLine(page, band, pos.top, pos.left + pos.width, pos.height);
    if (!last && !ruled)
        HLine(page, band, rowBottom, pos.left, pos.width);
}

void TRvReport::HeadingMemo(const std::string &caption, const CellPos &pos, double fontHeight,
                            TRaveBand &band, Page &page)
{
    // Wraps and centres like FitMemo, but inset 0.01 inch and measured in the fixed Arial 10 font.
    auto *m = page.Add<TRaveMemo>(&band, "RvMemo" + std::to_string(NewControlIndex()));
    m->SetText(caption);
    m->Font = headingFont();
    m->FontJustify = codes::kCenter;
    m->Truncate = true;
    m->Left = pos.left + 0.01;
    m->Width = pos.width - 0.02;
    const int lines = static_cast<int>(std::trunc(
                          GetInchFontWidth("Arial", 10, FontSpec{}, caption) / (m->Width + 0.05))) +
                      1;
    const double d = pos.height - lines * fontHeight;
    m->Top = d < 0 ? pos.top : pos.top + d / 2;
    m->Height = (lines * fontHeight + pos.height) / 2 + 0.1;
}

void TRvReport::CreateTitleParentRow(const QDomNode &row, int rowIndex, TRaveBand &band, Page &page,
                                     const std::string &previous)
{
    // Groups draw only their own cells. Columns not under any group are drawn by the lower row
    // whose cell reaches up here.
    const RowFrame f = rowFrame(RowHeights, rowIndex);
    HeadingRow h;
    RuleHeadingRow(rowIndex, band, page, previous, h.last, h.ruled);
    const double FH = GetInchFontHeight("Arial", 10);
    const int n = static_cast<int>(ColumnWidths.size());
    for (const QDomElement &g : childElements(row)) {
        int begin = GetNodeAttrInt(g, QStringLiteral("BeginIndex"));
        int count = GetNodeAttrInt(g, QStringLiteral("Count"));
        if (begin <= 0)
            begin = 1;
        if (count <= 0)
            count = 1;
        // A group starting past the last column is skipped. One running past it is cut to the
        // columns left, and a group of only hidden columns has width 0 and is skipped.
        if (begin - 1 >= n)
            continue; // starts past the last column
        CellPos pos;
        // Because CellIds was built bottom-up, pos reflects any rows the group's id also occupies.
        GetCellPosInches(rowIndex, begin - 1, pos, std::min(count, n - (begin - 1)));
        if (pos.width == 0)
            continue;
        const std::string txt = text::trim(nodeText(g));
        if (isType(g, "RvText")) {
            HeadingMemo(txt, pos, FH, band, page);
        } else if (isType(g, "RvParam")) {
            auto *t = page.Add<TRaveDataText>(&band, "RvMemo" + std::to_string(NewControlIndex()));
            t->DataField = GetTextParam(txt);
            t->Font = headingFont();
            t->FontJustify = codes::kCenter;
            t->Truncate = true;
            t->Top = (pos.height - FH) / 2 + pos.top;
            t->Left = pos.left + 0.01;
            t->Width = pos.width - 0.02;
            t->Height = (pos.height + FH) / 2;
        }
        CloseHeadingCell(pos, f.bottom, h.last, h.ruled, band, page);
    }
}

void TRvReport::CreateTitleDetailRow(const QDomNode &viewBand, int rowIndex, TRaveBand &band,
                                     Page &page, const std::string &previous)
{
    const RowFrame f = rowFrame(RowHeights, rowIndex);
    HeadingRow h;
    RuleHeadingRow(rowIndex, band, page, previous, h.last, h.ruled);
    const double FH = GetInchFontHeight("Arial", 10);
    const auto columns = childElements(viewBand);
    // One caption per visible column, taken from the column's Title attribute.
    for (int j = 0; j < static_cast<int>(ColumnWidths.size()); ++j) {
        if (ColumnWidths[j] == 0)
            continue;
        CellPos pos;
        GetCellPosInches(rowIndex, j, pos, 1);
        const std::string txt = j < static_cast<int>(columns.size())
                                    ? text::trim(attr(columns[j], "Title"))
                                    : "";
        HeadingMemo(txt, pos, FH, band, page);
        CloseHeadingCell(pos, f.bottom, h.last, h.ruled, band, page);
    }
}

void TRvReport::CreateTitleIndexRow(const QDomNode &, int rowIndex, TRaveBand &band, Page &page,
                                    const std::string &previous)
{
    const RowFrame f = rowFrame(RowHeights, rowIndex);
    HeadingRow h;
    RuleHeadingRow(rowIndex, band, page, previous, h.last, h.ruled);
    const double FH = GetInchFontHeight("Arial", 10);
    // n numbers only the visible columns, so hidden ones leave no gap. For example, visible
    // columns 1, 3 and 4 show 1, 2 and 3.
    int n = 0;
    for (int j = 0; j < static_cast<int>(ColumnWidths.size()); ++j) {
        if (ColumnWidths[j] == 0)
            continue;
        ++n;
        CellPos pos;
        GetCellPosInches(rowIndex, j, pos, 1);
        auto *m = page.Add<TRaveMemo>(&band, "RvMemo" + std::to_string(NewControlIndex()));
        m->SetText(std::to_string(n));
        m->Font = headingFont();
        m->FontJustify = codes::kCenter;
        m->Truncate = true;
        m->Top = (pos.height - FH) / 2 + pos.top;
        m->Left = pos.left;
        m->Width = pos.width - 0.02;
        m->Height = (FH + pos.height) / 2;
        CloseHeadingCell(pos, f.bottom, h.last, h.ruled, band, page);
    }
}

// ---- form reports ----

bool TRvReport::GetPositionReport(const QDomElement &root, std::string &err)
{
    // The form layout is always a new report, with controls at absolute positions on one band.
    try {
        err.clear();
        Report *report = Project->NewReport();
        ReportName = report->Name;
        Page &page = *report->FirstPage();
        const QDomElement band = root.firstChildElement(QStringLiteral("Band"));
        if (!band.isNull()) {
            // The band's Width and Height, in millimetres, define the paper. If either is zero the
            // page keeps its default size and paper.
            ReportWidth = mmAttr(band, "Width");
            ReportHeight = mmAttr(band, "Height");
            if (ReportWidth != 0 && ReportHeight != 0) {
                // Whole millimetres, rounded.
                Config.Paper = "custom";
                // The paper setting stores whole millimetres, rounded half to even.
                Config.PaperHeight = static_cast<int>(
                    RoundHalfEven(GetNodeAttrFloat(band, QStringLiteral("Height"))));
                Config.PaperWidth = static_cast<int>(
                    RoundHalfEven(GetNodeAttrFloat(band, QStringLiteral("Width"))));
                page.PageWidth = ReportWidth;
                page.PageHeight = ReportHeight;
                page.Orientation = ReportWidth > ReportHeight ? 1 : 0;
            }
        }
        // The printer's offset on the form's own paper, in the orientation it is printed in.
        const QMarginsF offset = RPDev().pageMargins(page.PageWidth, page.PageHeight);
        // Unlike the list layout, no fixed 0.3 and 0.4 inch is added, so form coordinates are
        // relative to the printer's offset.
        GlobalReportMarginTop = offset.top();
        GlobalReportMarginLeft = offset.left();
        // The region and band match the form exactly, and the scale is forced back to 100.
        Region = page.Add<TRaveRegion>(&page, "Region" + std::to_string(NewControlIndex()));
        Region->Top = GlobalReportMarginTop;
        Region->Left = GlobalReportMarginLeft;
        Region->Width = ReportWidth;
        Region->Height = ReportHeight;
        m_scale = 100.0;
        // The thrown error is caught below and reported as a failed initialisation.
        if (band.isNull())
            throw ReportError("The form report has no band.");
        CreatePositionBand(band, page, *Region);
        return true;
    } catch (...) {
        err = "初始化报表过程中出错!";
        return false;
    }
}

void TRvReport::CreatePositionBand(const QDomNode &node, Page &page, TRaveRegion &region)
{
    // Each child is placed at its X and Y, converted from millimetres, with no flow between
    // elements.
    auto *band = page.Add<TRaveBand>(&region, "PositionBand" + std::to_string(NewControlIndex()));
    band->Width = region.Width;
    band->Height = region.Height;
    for (const QDomElement &e : childElements(node)) {
        // IsMemo and IsTrunc are on only when the trimmed value is exactly "1".
        const bool memo = text::trim(attr(e, "IsMemo")) == "1";
        const bool trunc = text::trim(attr(e, "IsTrunc")) == "1";
        const double y = mmAttr(e, "Y");
        const double x = mmAttr(e, "X");
        const double w = mmAttr(e, "Width");
        const double th = mmAttr(e, "TextHeight");
        const int align = GetTextAlign(attr(e, "Align"));
        TRaveCustomText *c = nullptr;
        double fh = 0;
        // IsMemo picks a multi-line control for both literal text and parameter expressions. Other
        // types are skipped.
        if (isType(e, "RvText") && !memo) {
            auto *t = page.Add<TRaveText>(band, "Text" + std::to_string(NewControlIndex()));
            t->Text = nodeText(e);
            c = t;
        } else if (isType(e, "RvText")) {
            auto *m = page.Add<TRaveMemo>(band, "RvMemo" + std::to_string(NewControlIndex()));
            m->SetText(nodeText(e));
            c = m;
        } else if (isType(e, "RvParam") && !memo) {
            auto *t = page.Add<TRaveDataText>(band, "DataText" + std::to_string(NewControlIndex()));
            t->DataField = GetTextParam(nodeText(e));
            c = t;
        } else if (isType(e, "RvParam")) {
            auto *m = page.Add<TRaveDataMemo>(band, "DataMemo" + std::to_string(NewControlIndex()));
            m->SetDataField(GetTextParam(nodeText(e)));
            c = m;
        }
        if (!c)
            continue;
        c->Top = y;
        c->Left = x;
        c->Width = w;
        c->FontJustify = align;
        c->Truncate = trunc;
        fh = SetTextFont(c->Font, attr(e, "Font"));
        // A memo takes TextHeight when it is positive and otherwise keeps the control's own
        // height. Single-line text is sized to its font.
        if (memo) {
            if (th > 0)
                c->Height = th;
        } else {
            c->Height = fh;
        }
    }
}

} // namespace qelv::pressa
