#pragma once

// A configured report job. A report is described by a project file, a configuration file (XML:
// the report's type and, for list and form reports, its whole layout) and a printer setup file
// (INI: the chosen printer). The job reads the configuration, builds the report's regions, bands,
// texts and lines inside the opened project, binds the caller's dataset and parameters and runs
// the report for preview or print.
//
// Report types (the root's Type): "RvModel" (designed in the project file), "RvCustom" (a list:
// header rows, a column-heading block, a row per record, totals, footer rows, a page-number
// footer) and "RvPosition" (texts at absolute places on a page of custom size).
//
// Geometry is in inches; the configuration gives millimetres.

#include "qelv/pressa/data.h"
#include "qelv/pressa/global.h"
#include "qelv/pressa/report.h"
#include "qelv/pressa/rvformsetup.h"

#include <QBuffer>
#include <QByteArray>
#include <QDomDocument>
#include <QDomNode>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace qelv::pressa {

class TRaveMemo;

// Margins of a list report (inches); each build overwrites them.
QELV_PRESSA_EXPORT extern double GlobalReportMarginLeft;
QELV_PRESSA_EXPORT extern double GlobalReportMarginTop;

// The connection name data views of configured reports read.
constexpr const char *kJobConnection = "Myrvds8988";

// A position of a heading cell: top, left, width, height.
struct CellPos
{
    double top = 0.0;
    double left = 0.0;
    double width = 0.0;
    double height = 0.0;
};

class QELV_PRESSA_EXPORT TRvReport
{
public:
    TRvReport();
    ~TRvReport();
    TRvReport(const TRvReport &) = delete;
    TRvReport &operator=(const TRvReport &) = delete;

    std::unique_ptr<TRvProject> Project;
    std::unique_ptr<TRvNDRWriter> Writer;
    // The caller's dataset under the connection name (the project keeps a pointer to it).
    TRvDataSetConnection Connection;
    TRaveDataView *DataView = nullptr;
    TRaveDataBand *DataBand = nullptr;
    TRaveRegion *Region = nullptr;
    QDomDocument ConfigDoc;
    QWidget *AppHandle = nullptr; // the calling window
    DataSource *DataSet = nullptr;
    std::string ReportName;
    std::string Title;
    std::string ConfigFile;
    std::string SetupFile;
    TPrintConfig Config;
    bool ShowSetup = true;
    bool Preview = true;
    bool Previewed = false;
    double PageWidth = 8.5;
    double PageHeight = 11.0;
    double ReportWidth = 0.0;
    double ReportHeight = 0.0;
    double ColumnsWidth = 0.0;
    int ColumnCount = 0;
    int VisibleColumns = 0;
    std::vector<double> ColumnWidths;
    std::vector<double> RowHeights;
    std::vector<std::vector<int>> CellIds;
    int ParamCounter = 0;
    int ControlCounter = 0;
    // The caller's parameters, applied again whenever the report is rebuilt.
    std::vector<std::pair<std::string, std::string>> CallerParams;
    // The page stream of the last run.
    QByteArray PageStream;

    std::string ProjectFile() const { return Project->ProjectFile; }
    void SetProjectFile(const std::string &file) { Project->ProjectFile = file; }
    double Scale() const { return m_scale; }
    void SetScale(double scale) { m_scale = scale; }

    void SetParam(const std::string &name, const std::string &value);
    void SetRecDataSet(DataSource *dataSet);
    bool InitReport(std::string &err);
    bool ExecuteReport(std::string &err);
    bool GetRptConfigInfo(std::string &err);
    bool GetCustomReport(const QDomElement &root, std::string &err);
    bool GetPositionReport(const QDomElement &root, std::string &err);

    // Builders.
    int NewControlIndex() { return ++ControlCounter; }
    static int GetTextAlign(const std::string &text);
    static double GetTextLengthBase(const std::string &text);
    static double SetTextFont(FontSpec &font, const std::string &fontText);
    static double SetTitleTextFont(FontSpec &font, const std::string &fontText);
    static double SetDataTextFont(FontSpec &font, const std::string &fontText);
    std::string GetTextParam(const std::string &expression);
    enum class TokenKind { Empty, Literal, Name };
    static void NextTextToken(std::string &s, TokenKind &kind, std::string &token);
    void GetReportWidth(const QDomNode &dataViewBand);
    double GetDataFieldLenList(const QDomNode &dataViewBand);
    double GetDataTitleWidthList(const QDomNode &dataTitleBand);
    bool CurRowNeedButtomLine(int row) const;
    void GetCellPosInches(int row, int col, CellPos &pos, int span) const;
    void CreateTextRow(const QDomNode &row, Page &page, double &y, TRaveBand &band);
    void CreateRowTable(const QDomNode &table, Page &page, double &y, TRaveBand &band);
    void CreateTitleTextRow(const QDomNode &row, int rowIndex, TRaveBand &band, Page &page,
                            const std::string &previous);
    void CreateTitleParentRow(const QDomNode &row, int rowIndex, TRaveBand &band, Page &page,
                              const std::string &previous);
    void CreateTitleDetailRow(const QDomNode &dataViewBand, int rowIndex, TRaveBand &band,
                              Page &page, const std::string &previous);
    void CreateTitleIndexRow(const QDomNode &dataViewBand, int rowIndex, TRaveBand &band,
                             Page &page, const std::string &previous);
    void CreateDataViewInstanse(const QDomNode &dataViewBand);
    void CreateCustomHeader(const QDomNode &band, Page &page, TRaveRegion &region);
    void CreateCustomDataTitle(const QDomElement &root, Page &page, TRaveRegion &region);
    void CreateCustomDataview(const QDomNode &dataViewBand, Page &page, TRaveRegion &region);
    void CreateCustomTotal(const QDomElement &root, Page &page, TRaveRegion &region);
    void CreateCustomFooter(const QDomNode &band, Page &page, TRaveRegion &region);
    void CreateCustomPageFooter(const QDomNode &node, Page &page);
    void CreatePositionBand(const QDomNode &band, Page &page, TRaveRegion &region);

    // The band of the configuration with that Type (the last one), null when none.
    QDomNode FindBand(const QDomElement &root, const char *type) const;

private:
    // Places a memo in a cell by its estimated line count.
    void FitMemo(TRaveMemo &memo, double cellTop, double cellLeft, double cellWidth,
                 double cellHeight, double fontHeight);
    TRaveHLine *HLine(Page &page, Component &parent, double top, double left, double width);
    TRaveVLine *VLine(Page &page, Component &parent, double top, double left, double height);
    void ApplyCallerParams();
    // A band of text rows and row tables under the region; hidden when it holds nothing.
    // Rules a group, detail or index heading row: above it at the start or after a text row, and
    // below it whole when every column's cell closes on it (ruled). last: it is the last row.
    void RuleHeadingRow(int rowIndex, TRaveBand &band, Page &page, const std::string &previous,
                        bool &last, bool &ruled);
    // A heading cell's right edge, and its bottom unless the row is the last or ruled whole.
    void CloseHeadingCell(const CellPos &pos, double rowBottom, bool last, bool ruled,
                          TRaveBand &band, Page &page);
    // A centred heading memo over the cell, placed by its estimated line count.
    void HeadingMemo(const std::string &caption, const CellPos &pos, double fontHeight,
                     TRaveBand &band, Page &page);
    void CreateCustomBand(const QDomNode &node, Page &page, TRaveRegion &region, unsigned printLoc,
                          unsigned printOcc);

    double m_scale = 100.0;
};

} // namespace qelv::pressa
