// Configured reports: configuration texts and expressions, list and form layouts, the
// column-heading grid, the column-list calls on GBK files, page setup, printer checks, and
// PrintReport through to PDF.

#include "configured_fixture.h"

#include "qelv/conduit/database.h"
#include "qelv/core/inifile.h"
#include "qelv/pressa/memo.h"
#include "qelv/pressa/reportsafecall.h"
#include "qelv/pressa/rvformpreview.h"
#include "qelv/pressa/rvformsetup.h"
#include "qelv/pressa/rvreport.h"
#include "qelv/pressa/rvrptglobal.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>

#include <unistd.h>

namespace qelv::pressa {
namespace {

using namespace test;

// ---- texts and expressions ----

TEST(ConfigTexts, PartsExpressionsFontsAndLengths)
{
    // Each case gives a text, a part index for sgetpart on ';' and the expected part. In "a;;b"
    // part 1 is the second ';' itself and part 2 is "b". Indexes past the last part give an empty
    // string.
    struct Part
    {
        const char *text;
        int n;
        const char *want;
    } parts[] = {{"Font:Arial;Size:9", 0, "Font:Arial"},
                 {"Font:Arial;Size:9", 1, "Size:9"},
                 {"a;;b", 1, ";"},
                 {"a;;b", 2, "b"},
                 {"a;;b", 3, ""},
                 {"a;b", 5, ""}};
    for (const auto &p : parts)
        EXPECT_EQ(sgetpart(p.text, ';', p.n), p.want) << p.text << " " << p.n;

    TRvReport job;
    job.Project->Open();
    // A name without quotes comes back unchanged and adds no parameter, so the counter stays 0.
    EXPECT_EQ(job.GetTextParam("Report.CurrentPage"), "Report.CurrentPage");
    EXPECT_EQ(job.ParamCounter, 0);
    // Each quoted literal becomes a project parameter and is replaced by a Param reference, with
    // the terms joined by ' + '. The numbered names carry on across calls on the same job, so the
    // next call uses 89883.
    EXPECT_EQ(job.GetTextParam("'第 '+'页'"), "Param.MyParamPm89881 + Param.MyParamPm89882");
    EXPECT_EQ(job.Project->GetParam("MyParamPm89881"), "第 ");
    EXPECT_EQ(job.Project->GetParam("MyParamPm89882"), "页");
    // The '+' inside the quotes stays part of the literal "a+b"; only the one outside joins the
    // terms.
    EXPECT_EQ(job.GetTextParam("'a+b' + xm"), "Param.MyParamPm89883 + xm");
    EXPECT_EQ(job.Project->GetParam("MyParamPm89883"), "a+b");

    // Expected faces: an unparseable Size keeps 10, keys are read in any case and with spaces
    // around them, and a later Style replaces an earlier one, so Bold then Italic ends italic
    // only. The doubled ';' of the second text gives the part ";" rather than an empty one, and
    // size:12 is still read. The empty first part of ";Size:14" leaves the defaults Arial and 10.
    struct Font
    {
        const char *text;
        const char *name;
        double size;
        bool bold, italic;
    } fonts[] = {{"Font:宋体;Size:x;Style:bold,italic", "宋体", 10, true, true},
                 {" font : Courier ;; size:12", "Courier", 12, false, false},
                 {";Size:14", "Arial", 10, false, false},
                 {"Style:Bold;Style:Italic", "Arial", 10, false, true}};
    for (const auto &f : fonts) {
        FontSpec face;
        const double h = TRvReport::SetTextFont(face, f.text);
        EXPECT_EQ(face.name, f.name) << f.text;
        EXPECT_EQ(face.size, f.size) << f.text;
        EXPECT_EQ(face.bold, f.bold) << f.text;
        EXPECT_EQ(face.italic, f.italic) << f.text;
        // The returned height must equal the inch height of the name and size that were set.
        EXPECT_DOUBLE_EQ(h, GetInchFontHeight(f.name, f.size));
    }
    // 10 pt is 10·96/72 = 13.33 pixels, rounded to 13, which gives 13/78 in.
    EXPECT_DOUBLE_EQ(GetInchFontHeight("Arial", 10), 13.0 / 78.0);

    // Only a positive percentage is taken, so "25 %" gives 0.25. Empty text, no percent sign,
    // zero, a negative number or one that does not parse all give 0.1.
    struct Len
    {
        const char *text;
        double want;
    } lens[] = {{"", 0.1}, {"25", 0.1}, {"0%", 0.1}, {"x%", 0.1}, {"25 %", 0.25}, {"-5%", 0.1}};
    for (const auto &l : lens)
        EXPECT_DOUBLE_EQ(TRvReport::GetTextLengthBase(l.text), l.want) << l.text;
    // Alignment words are trimmed and read in any case: center 0, middle 1, right 2.
    EXPECT_EQ(TRvReport::GetTextAlign(" center "), 0);
    EXPECT_EQ(TRvReport::GetTextAlign("RIGHT"), 2);
    EXPECT_EQ(TRvReport::GetTextAlign("middle"), 1);
}

TEST(ConfigTexts, ReportTypesAndTheirErrors)
{
    Fixture fx;
    // The Type is read trimmed and in any case. An unknown type, a missing Type, an RvModel
    // without a Name and a bare RvPosition each fail with their own message.
    struct Case
    {
        const char *root;
        bool ok;
        const char *err;
    } cases[] = {
        {"<Report Type=' rvcustom '><Band Type='DataView'/></Report>", true, ""},
        {"<Report Type='RvTable'/>", false, "读取配置文件错误：报表类型定义错误(Type)!"},
        {"<Report Title='x'/>", false, "读取配置文件错误：没有定义报表类型(Type)!"},
        {"<Report Type='RvModel'/>", false, "读取配置文件错误：没有设置报表名称(Name)!"},
        {"<Report Type='RvPosition'/>", false, "初始化报表过程中出错!"},
    };
    for (const auto &c : cases) {
        // Every case rewrites the same file with Truncate, so no part of an earlier root is left
        // behind.
        const QString cfg = fx.dir.path() + "/case.xml";
        QFile f(cfg);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(c.root);
        f.close();
        TRvReport job;
        job.SetProjectFile(fx.project);
        job.ConfigFile = cfg.toStdString();
        std::string err;
        EXPECT_EQ(job.InitReport(err), c.ok) << c.root;
        EXPECT_EQ(err, c.err) << c.root;
    }
    TRvReport job;
    job.SetProjectFile(fx.project);
    job.ConfigFile = fx.custom;
    std::string err;
    ASSERT_TRUE(job.InitReport(err)) << err;
    // A report name absent from the project gets past InitReport and only fails once ExecuteReport
    // looks it up.
    job.ReportName = "Nothing";
    EXPECT_FALSE(job.ExecuteReport(err));
    EXPECT_EQ(err, "没有找到名称为:[Nothing]的报表!");
    // A missing project file is caught by InitReport itself.
    job.SetProjectFile(fx.dir.path().toStdString() + "/none.rav");
    EXPECT_FALSE(job.InitReport(err));
    EXPECT_EQ(err, "打印报表模板文件不存在!");
}

// ---- layout ----

TEST(Layout, ColumnsFillTheA4WidthOrShrinkThePage)
{
    Fixture fx;
    // Columns a, b and c are visible and h is hidden, each 20 long. A4 is 210/25.4 = 8.268 in wide
    // and the report width is that less 0.6, which is 7.668 in. Equal lengths give each visible
    // column 2.556 in at scale 100. The hidden column keeps width 0 and is left out of the data
    // view.
    const QString three = QStringLiteral(
        "<Report Type='RvCustom'><Band Type='DataView'>"
        "<DataField Field='a' Type='RvString' Visible='1' Length='20'/>"
        "<DataField Field='b' Type='RvString' Visible='1' Length='20'/>"
        "<DataField Field='h' Type='RvString' Visible='0' Length='20'/>"
        "<DataField Field='c' Type='RvString' Visible='1' Length='20'/></Band>"
        "<Band Type='Total'><T BeginIndex='4' Type='RvText'>x</T><T BeginIndex='1' "
        "Type='RvText'>y</T><T BeginIndex='2' Count='9' Type='RvCount'/><T BeginIndex='3' "
        "Type='RvText'>hidden</T></Band></Report>");
    TRvReport job;
    job.SetProjectFile(fx.project);
    job.ConfigFile = writeConfig(fx.dir.path(), three).toStdString();
    std::string err;
    ASSERT_TRUE(job.InitReport(err)) << err;
    EXPECT_EQ(r3(job.PageWidth), 8.268);
    EXPECT_EQ(job.Scale(), 100);
    EXPECT_EQ(r3(job.ReportWidth), r3(210 / 25.4 - 0.6));
    ASSERT_EQ(job.ColumnWidths.size(), 4u);
    EXPECT_EQ(r3(job.ColumnWidths[0]), r3((210 / 25.4 - 0.6) / 3));
    EXPECT_EQ(job.ColumnWidths[2], 0.0);
    EXPECT_EQ(job.DataView->Fields().size(), 3u);
    // Totals are placed in the order listed; the span past the last column is cut to it.
    Page &page = *job.Project->FindReport(job.ReportName)->FirstPage();
    // Only text components whose parent band name starts with BandTotal are collected, in the
    // page's order.
    std::vector<std::pair<std::string, double>> totals;
    for (const auto &c : page.Owned())
        if (c->Parent() && c->Parent()->Name.rfind("BandTotal", 0) == 0 &&
            dynamic_cast<TRaveCustomText *>(c.get()))
            totals.emplace_back(c->Name, r3(c->Left));
    const double w = job.ColumnWidths[0];
    // Three texts remain, each 0.02 in past the start of columns one to three, and the last of
    // them is the calculated count text.
    ASSERT_EQ(totals.size(), 3u);
    EXPECT_EQ(totals[0].second, r3(0.02));
    EXPECT_EQ(totals[1].second, r3(w + 0.02));
    EXPECT_EQ(totals[2].second, r3(2 * w + 0.02));
    EXPECT_EQ(totals[2].first.rfind("DataCalcText", 0), 0u);

    // Two 150 mm columns need 300/25.4 + 0.6 = 12.41 in, more than the 8.268 in page. The scale
    // therefore becomes round(826.77/12.41) = 67.
    const QString wide = QStringLiteral(
        "<Report Type='RvCustom'><Band Type='DataView'>"
        "<DataField Field='a' Type='RvString' Visible='1' Length='150'/>"
        "<DataField Field='b' Type='RvString' Visible='1' Length='150'/></Band></Report>");
    TRvReport shrunk;
    shrunk.SetProjectFile(fx.project);
    shrunk.ConfigFile = writeConfig(fx.dir.path(), wide).toStdString();
    ASSERT_TRUE(shrunk.InitReport(err)) << err;
    const double want = std::nearbyint(8.2677 * 100 / (300 / 25.4 + 0.6));
    EXPECT_EQ(shrunk.Scale(), want);
    // The printable height grows with the inverse of the scale: (11.6929 − 0.4 − 0.5)·100/67 ≈
    // 16.11 in.
    EXPECT_EQ(r3(shrunk.Region->Height), r3((11.6929 - 0.4 - 0.5) * 100 / want));
}

TEST(Layout, HeadingGridIdsAndRules)
{
    Fixture fx;
    // Each case gives the group cells of the parent row, the ids expected in that row, whether the
    // row needs a full bottom rule, and each detail cell's height. A grouped column takes its
    // group's id from 11 up. Any other column reuses the detail id below it, which makes that
    // detail cell two rows tall: groups on columns 2–3 give {6, 11, 11, 9, 10}. A group starting
    // at column 5 and running past the last column takes only column 5, with id 12.
    struct Case
    {
        const char *parent;
        std::vector<int> ids;
        bool fullLine;
        std::vector<double> detailHeights; // of columns 1..5 (inches)
    } cases[] = {
        {"<TitleFiled BeginIndex='1' Count='2' Type='RvText'>g1</TitleFiled>"
         "<TitleFiled BeginIndex='3' Count='3' Type='RvText'>g2</TitleFiled>",
         {11, 11, 12, 12, 12},
         true,
         {0.3, 0.3, 0.3, 0.3, 0.3}},
        {"<TitleFiled BeginIndex='2' Count='2' Type='RvText'>g</TitleFiled>",
         {6, 11, 11, 9, 10},
         false,
         {0.6, 0.3, 0.3, 0.6, 0.6}},
        {"<TitleFiled BeginIndex='1' Count='2' Type='RvText'>g</TitleFiled>"
         "<TitleFiled BeginIndex='5' Count='4' Type='RvText'>past</TitleFiled>",
         {11, 11, 8, 9, 12},
         false,
         {0.3, 0.3, 0.6, 0.6, 0.3}},
    };
    for (const auto &c : cases) {
        const QString cfg = QStringLiteral(
                                "<Report Type='RvCustom'><Band Type='DataTitle'>"
                                "<Row Type='RvTitleParent' Height='0'>%1</Row>"
                                "<Row Type='RvTitleDetail'/><Row Type='RvTitleIndex'/></Band>"
                                "<Band Type='DataView'>"
                                "<DataField Field='a' Visible='1' Length='20' Title='A'/>"
                                "<DataField Field='b' Visible='1' Length='20' Title='B'/>"
                                "<DataField Field='c' Visible='1' Length='20' Title='C'/>"
                                "<DataField Field='d' Visible='1' Length='20' Title='D'/>"
                                "<DataField Field='e' Visible='1' Length='20' Title='E'/>"
                                "</Band></Report>")
                                .arg(QString::fromUtf8(c.parent));
        TRvReport job;
        job.SetProjectFile(fx.project);
        job.ConfigFile = writeConfig(fx.dir.path(), cfg).toStdString();
        std::string err;
        ASSERT_TRUE(job.InitReport(err)) << err;
        ASSERT_EQ(job.CellIds.size(), 3u);
        // Grid rows run parent, detail, index: the index row holds 1 to 5 and the detail row 6 to
        // 10.
        EXPECT_EQ(job.CellIds[2], (std::vector<int>{1, 2, 3, 4, 5}));
        EXPECT_EQ(job.CellIds[1], (std::vector<int>{6, 7, 8, 9, 10}));
        EXPECT_EQ(job.CellIds[0], c.ids) << c.parent;
        // Only the first case, where groups cover every column, needs a full line under the parent
        // row.
        EXPECT_EQ(job.CurRowNeedButtomLine(0), c.fullLine) << c.parent;
        const double col = job.ColumnWidths[0];
        for (int j = 0; j < 5; ++j) {
            CellPos pos;
            // A one-row cell is 0.3 in and a two-row cell 0.6 in. The top is therefore 0.6 less
            // the height, and the left is the column index times the equal column width.
            job.GetCellPosInches(1, j, pos, 1);
            EXPECT_EQ(r3(pos.height), r3(c.detailHeights[j])) << c.parent << " column " << j;
            EXPECT_EQ(r3(pos.top), r3(0.6 - c.detailHeights[j]));
            EXPECT_EQ(r3(pos.left), r3(j * col));
        }
        // No rule crosses a detail cell that reaches up through the group row.
        Page &page = *job.Project->FindReport(job.ReportName)->FirstPage();
        for (const auto &comp : page.Owned()) {
            auto *line = dynamic_cast<TRaveHLine *>(comp.get());
            // Only horizontal rules at 0.3 in, the border between the parent and detail rows, are
            // checked; vertical lines are skipped.
            if (!line || dynamic_cast<TRaveVLine *>(comp.get()) || r3(line->Top) != 0.3)
                continue;
            for (int j = 0; j < 5; ++j)
                if (c.detailHeights[j] > 0.5) {
                    // A rule crossing the middle of a two-row detail column would cut through that
                    // cell.
                    const double mid = (j + 0.5) * col;
                    EXPECT_FALSE(line->Left < mid && mid < line->Left + line->Width)
                        << c.parent << " line through column " << j;
                }
        }
    }
}

// ---- column lists ----

TEST(ColumnLists, EditsKeepGbkAndRefuseBadInput)
{
    Fixture fx;
    const QString cfg = QString::fromStdString(fx.custom);
    const QByteArray before = readAll(cfg);
    std::string err;
    ParamList titles{"xm=纳税人姓名", "nosuch=x"};
    // One unknown name fails the whole call and lists the missing names, and the file's bytes stay
    // untouched.
    EXPECT_FALSE(SetConfigFieldTitle(fx.custom, &titles, err));
    EXPECT_EQ(err, "有部分字段没有找到匹配的项目:\n\r  字段名:nosuch!");
    EXPECT_EQ(readAll(cfg), before);
    // Column numbers must be numeric and 0 is not accepted, so 0 and x are reported together.
    ParamList indexes{"0=a", "x=b", "2=证件号码"};
    EXPECT_FALSE(SetConfigIndexTitle(fx.custom, &indexes, err));
    EXPECT_EQ(err, "有部分字段没有找到匹配的项目:\n\r  字段序号:0, x!");

    // An empty list, a length other than the file's five fields, and a space between the digits
    // are all refused. Surrounding spaces are trimmed, so " 11101 " is accepted and hides only the
    // fourth column.
    struct States
    {
        const char *states;
        bool ok;
        const char *err;
    } states[] = {{"", false, "需要更新的字段状态列表为空!"},
                  {"1101", false, "配置文件中报表的字段数目与更新状态列表不一致!"},
                  {"11 01", false, "更新状态列表存在不合法元素!"},
                  {" 11101 ", true, ""}};
    for (const auto &s : states) {
        EXPECT_EQ(SetConfigFieldList(fx.custom, s.states, err), s.ok) << s.states;
        EXPECT_EQ(err, s.err) << s.states;
    }
    const QByteArray after = readAll(cfg);
    // The save keeps a double-quoted GBK declaration and writes the titles as GBK bytes.
    EXPECT_TRUE(after.startsWith("<?xml version=\"1.0\" encoding=\"GBK\"?>"));
    EXPECT_TRUE(
        after.contains(QByteArray(QStringEncoder("GBK").encode(QStringLiteral("身份证照号码")))));
    std::vector<std::string> fields;
    ASSERT_TRUE(GetConfigFieldList(fx.custom, fields, err));
    // Each entry is the state digit followed by the column title.
    EXPECT_EQ(fields, (std::vector<std::string>{"1姓名", "1身份证照号码", "1收入额", "0应纳税额",
                                                "1备注"}));
    // Field names match in any case: XM finds xm.
    ParamList ok{"XM=纳税人姓名"};
    EXPECT_TRUE(SetConfigFieldTitle(fx.custom, &ok, err)) << err;
    ASSERT_TRUE(GetConfigFieldList(fx.custom, fields, err));
    EXPECT_EQ(fields[0], "1纳税人姓名");

    // The column-list calls accept only RvCustom configurations, so the position configuration is
    // refused.
    EXPECT_FALSE(GetConfigFieldList(fx.position, fields, err));
    EXPECT_EQ(err, "配置文件指定的报表类型不是自定义报表(RvCustom)!");
    // A type that is not a position report is a plain false with no error text.
    EXPECT_FALSE(GetIsPositionType(fx.custom, err));
    EXPECT_EQ(err, "");
    EXPECT_TRUE(GetIsPositionType(fx.position, err));
    EXPECT_TRUE(GetFlagHasCustomCols(fx.custom, err));
    EXPECT_FALSE(SetConfigFieldList(fx.dir.path().toStdString() + "/no.xml", "1", err));
    EXPECT_EQ(err, "配置文件不存在!");
    QFile bad(fx.dir.path() + "/bad.xml");
    bad.open(QIODevice::WriteOnly);
    bad.write("<Report");
    bad.close();
    EXPECT_FALSE(SetConfigFieldList((fx.dir.path() + "/bad.xml").toStdString(), "1", err));
    EXPECT_EQ(err, "指定的配置文件格式不对!");
    // A read-only file the process owns is made writable for the save.
    QFile(cfg).setPermissions(QFile::ReadOwner);
    // The read-only file is saved anyway, with all five columns shown again.
    EXPECT_TRUE(SetConfigFieldList(fx.custom, "11111", err)) << err;
}

// ---- page setup ----

TEST(Setup, ReadingDefaultsAndScaleShift)
{
    Fixture fx;
    // The setup file names the Archive driver; each case changes only the Printer element of the
    // configuration.
    IniFile ini;
    ini.writeString("Printer", "DriverName", "Archive");
    QDir().mkpath(fx.dir.path() + "/setup");
    ASSERT_TRUE(ini.save(fx.setup));
    // An empty Printer element, or one with just Paper and Orient, gives the defaults. The third
    // case, which also has Bins, Copies and OffSetY, brings in A5, orientation 1, -1.5 and the
    // setup file's driver. Its unparseable Copies falls back to 1.
    struct Case
    {
        const char *printer;
        bool defaults;
    } cases[] = {{"", true},
                 {"<Printer><Paper>A5</Paper><Orient>1</Orient></Printer>", true},
                 {"<Printer><Paper>A5</Paper><Bins>Manual</Bins><Orient>1</Orient>"
                  "<Copies>x</Copies><OffSetY>-1.5</OffSetY></Printer>",
                  false}};
    for (const auto &c : cases) {
        const QString cfg = writeConfig(fx.dir.path(),
                                        QStringLiteral("<Report Type='RvCustom'>%1</Report>")
                                            .arg(QString::fromUtf8(c.printer)));
        TPrintConfig pc;
        std::string err;
        ASSERT_TRUE(GetSetupConfig(fx.setup, cfg.toStdString(), pc, err));
        EXPECT_TRUE(pc.Valid);
        EXPECT_EQ(pc.DriverName, c.defaults ? "" : "Archive") << c.printer;
        EXPECT_EQ(pc.Paper, c.defaults ? "" : "A5");
        EXPECT_EQ(pc.Orient, c.defaults ? 0 : 1);
        EXPECT_EQ(pc.Copies, 1);
        EXPECT_EQ(pc.OffSetY, c.defaults ? 0 : -1.5);
    }
    // Expected top shifts by scale: none at 100, positive below 100 and negative above it, and
    // held to 0.25 in either way in these cases.
    struct Shift
    {
        double scale, want;
    } shifts[] = {{75, 0.064}, {100, 0}, {250, -0.25}, {5, 0.25}, {195, -0.25}, {130, -0.06}};
    for (const auto &s : shifts)
        EXPECT_EQ(r3(ScaleTopShift(s.scale)), s.want) << s.scale;

    // The writer takes the automatic scale rounded; a page range and the copies.
    TPrintConfig pc;
    pc.Valid = true;
    pc.RangeType = 1;
    pc.RangeBegin = 2;
    pc.RangeEnd = 5;
    pc.Copies = 3;
    TRvNDRWriter writer;
    // 87.6 is rounded to 88 for the writer, and range type 1 passes the begin and end pages on as
    // the page limits.
    AdjustReport(nullptr, &writer, 87.6, pc, false, true);
    EXPECT_EQ(writer.scale, 88);
    EXPECT_EQ(writer.firstPage, 2);
    EXPECT_EQ(writer.lastPage, 5);
    EXPECT_EQ(writer.header.copies, 3);
}

TEST(Setup, DialogExitRules)
{
    Fixture fx;
    // Cancel must answer "1" and leave the configuration bytes as they were, with no setup file
    // created. OK answers "0" and saves the orientation, custom scale and copies.
    struct Case
    {
        const char *name;
        std::function<void(TRsSetupForm &)> act;
        bool confirmed;
    } cases[] = {
        {"cancel",
         [](TRsSetupForm &f) {
             f.rb_landscape->click();
             f.Btn_Cancel->click();
         },
         false},
        {"ok",
         [](TRsSetupForm &f) {
             f.rb_landscape->click();
             f.rb_customscale->click();
             f.edt_scale->setValue(80);
             f.edt_copies->setValue(2);
             f.Btn_OK->click();
         },
         true},
    };
    for (const auto &c : cases) {
        // Each case starts from a fresh copy of the configuration and no setup file, so the cancel
        // case sees the untouched state.
        const QString cfg = QString::fromStdString(fx.copy("custom.xml"));
        QFile::remove(QString::fromStdString(fx.setup));
        const QByteArray before = readAll(cfg);
        // The handler is queued before GenerateSetup, which shows the dialog modally; the timer
        // then fires from the dialog's own event loop.
        onModal([&](QWidget *w) { c.act(*static_cast<TRsSetupForm *>(w)); });
        TPrintConfig pc;
        std::string answer;
        ASSERT_TRUE(GenerateSetup(fx.setup, fx.custom, 3, 0, 0, false, pc, answer, 0)) << answer;
        EXPECT_EQ(answer, c.confirmed ? "0" : "1") << c.name;
        if (!c.confirmed) {
            EXPECT_EQ(readAll(cfg), before);
            EXPECT_FALSE(QFile::exists(QString::fromStdString(fx.setup)));
            continue;
        }
        TPrintConfig saved;
        std::string err;
        ASSERT_TRUE(GetSetupConfig(fx.setup, fx.custom, saved, err));
        EXPECT_EQ(saved.DriverName, "OfficeJet on usb://1");
        EXPECT_EQ(saved.Orient, 1);
        EXPECT_EQ(saved.ScaleType, 1);
        EXPECT_EQ(saved.Scale, 80);
        EXPECT_EQ(saved.Copies, 2);
        EXPECT_EQ(saved.Paper, "A4");
        // A confirmed setup also rewrites the configuration with its GBK declaration.
        EXPECT_TRUE(readAll(cfg).startsWith("<?xml version=\"1.0\" encoding=\"GBK\"?>"));
    }

    // Page edits, offsets and the column page.
    TRsSetupForm form;
    TPrintConfig pc;
    std::string err;
    GetSetupConfig(fx.setup, fx.custom, pc, err);
    form.InitFormSetup(pc, 10);
    form.ReadColSetup(fx.custom);
    // With 10 pages the page fields are held to 1..10: To of 0 or 12 becomes 10, From of 0 becomes
    // 1 and From of 15 becomes 10. Offsets keep one decimal, so 1.25 shows as 1.3, and text that
    // is not a number becomes 0.
    struct Edit
    {
        QLineEdit *edit;
        const char *text;
        const char *want;
    } edits[] = {{form.edt_PageTo, "0", "10"},      {form.edt_PageTo, "12", "10"},
                 {form.edt_PageFrom, "0", "1"},     {form.edt_PageFrom, "15", "10"},
                 {form.edt_OffsetY, "1.25", "1.3"}, {form.edt_OffsetX, "abc", "0"}};
    for (const auto &e : edits) {
        e.edit->setText(QString::fromUtf8(e.text));
        // Both offset fields share the Y exit handler, which takes the edited field as its
        // argument.
        if (e.edit == form.edt_OffsetY || e.edit == form.edt_OffsetX)
            form.edt_OffsetYExit(e.edit);
        else
            form.edt_PageFromExit(e.edit);
        EXPECT_EQ(e.edit->text().toStdString(), e.want) << e.text;
    }
    ASSERT_EQ(form.ColumnList->count(), 5);
    // With every column unselected, OK raises a message box that the queued handler accepts, and
    // the dialog itself is not accepted.
    form.btnUnSelAllClick();
    onModal([](QWidget *w) { static_cast<QMessageBox *>(w)->accept(); });
    form.Btn_OKClick();
    EXPECT_NE(form.result(), QDialog::Accepted);

    // A form report fixes scale, range and copies.
    TRsSetupForm pos;
    pos.InitFormSetup(pc, 3);
    pos.CheckPositionSet(fx.position);
    EXPECT_FALSE(pos.edt_copies->isEnabled());
    EXPECT_FALSE(pos.rb_Range->isEnabled());
    // The last page of a form report is fixed at 1.
    EXPECT_EQ(pos.edt_PageTo->text(), "1");
}

// ---- printers ----

TEST(Printers, StatusTextsAndChecks)
{
    // Status bits map to texts, and 2048 and 2097152 share one text. The mixed value 0x480, which
    // is 1152, gives the refusal text with the raw value appended in brackets.
    struct Text
    {
        unsigned status;
        const char *text;
    } texts[] = {{0, "准备就绪"},
                 {1, "暂停"},
                 {128, "没有联机"},
                 {2048, "内存溢出"},
                 {2097152, "内存溢出"},
                 {8388608, "拒绝访问,无法连接"},
                 {0x480, "拒绝访问,无法连接 [1152]"}};
    for (const auto &t : texts)
        EXPECT_EQ(PrinterStatusText(t.status), t.text) << t.status;

    // IPP printer states 3 (idle) and 4 (processing) give no bits, and 5 (stopped) gives bit 1
    // with or without paused. The reasons media-empty-error with toner-low-report give 16,
    // media-jam with door-open-warning give 8, and offline-report while not accepting gives 4096.
    struct Cups
    {
        const char *state, *reasons, *accepting;
        unsigned bits;
    } cups[] = {{"3", "none", "true", 0},
                {"4", "none", "true", 0},
                {"5", "none", "true", 1},
                {"5", "paused", "true", 1},
                {"3", "media-empty-error,toner-low-report", "true", 16},
                {"3", "media-jam,door-open-warning", "true", 8},
                {"3", "offline-report", "false", 4096}};
    for (const auto &c : cups)
        EXPECT_EQ(cupsStatusBits(c.state, c.reasons, c.accepting), c.bits) << c.reasons;

    test::app();
    QTemporaryDir dir;
    test::FakePrinterScope fake(dir.path());
    // Archive reports status 1, shown as paused, and Lost cannot be queried, shown as not online.
    fake.script->states["Archive"] = PrinterState{PrinterState::Ready, 1};
    fake.script->states["Lost"] = PrinterState{PrinterState::QueryFailed, 0};
    struct Check
    {
        const char *name;
        bool ok;
        const char *msg;
    } checks[] = {{"OfficeJet", true, ""},
                  {"Nowhere", false, "没有找到当前打印机:[Nowhere]!"},
                  {"Lost", false, "当前打印机:[Lost]没有联机!"},
                  {"Archive", false, "当前打印机:[Archive]当前状态信息:暂停!"}};
    for (const auto &c : checks) {
        std::string msg;
        EXPECT_EQ(CheckPrinterStatus(c.name, msg), c.ok) << c.name;
        EXPECT_EQ(msg, c.msg);
    }
    IniFile ini;
    ini.writeString("Printer", "DriverName", "Archive on usb://1");
    const std::string setup = (dir.path() + "/p.ini").toStdString();
    ini.save(setup);
    std::string err;
    EXPECT_FALSE(CheckPrinter(setup, err));
    EXPECT_EQ(err, "当前打印机:[Archive]当前状态信息:暂停!");
    fake.script->printers.clear();
    // Once the fake list is emptied and ResetRPDev has run, the same check reports that no printer
    // is installed.
    ResetRPDev();
    EXPECT_FALSE(CheckPrinter(setup, err));
    EXPECT_EQ(err, "当前系统没有安装打印机!");
}

// ---- printing ----

TEST(PrintReport, ListAndFormReportsToPdf)
{
    Fixture fx;
    ParamList params{"kjywr=演示科技有限公司", "ssq=2026年11月", "xm=张三", "bz=已缴清"};
    std::string err;
    // The 60 rows print as one two-page document, doc1.pdf in the fixture folder.
    ASSERT_TRUE(PrintReport(fx.project, fx.custom, fx.setup, false, false, nullptr,
                            fx.rowsSource.get(), &params, err))
        << err;
    ASSERT_EQ(fx.printer.script->copiesPerDoc.size(), 1u);
    const std::string text = pdfText(fx.dir.path() + "/doc1.pdf");
    // Income over i = 1..60 of raw 80000000 + 10000·i sums to 4,818,300,000 and shows as
    // 481,830.00. Tax of raw 1000000 + 100·i sums to 60,183,000 and shows as 6,018.30.
    for (const char *want :
         {"扣缴个人所得税报告表", "扣缴义务人：演示科技有限公司", "所属期：2026年11月", "本月收入",
          "身份证照号码", "应纳税额", "职工1 ", "职工60", "合计", "制表人：", "第 1/2页",
          "第 2/2页", "481,830.00", "6,018.30"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    EXPECT_EQ(text.find("备注"), std::string::npos); // hidden column

    // The form report gets no data source; its texts come from the xm and bz parameters.
    ASSERT_TRUE(PrintReport(fx.project, fx.position, fx.setup, false, false, nullptr, nullptr,
                            &params, err))
        << err;
    const std::string form = pdfText(fx.dir.path() + "/doc2.pdf");
    EXPECT_NE(form.find("税收完税证明"), std::string::npos) << form;
    EXPECT_NE(form.find("纳税人：张三"), std::string::npos) << form;
    EXPECT_NE(form.find("已缴清"), std::string::npos) << form;

    // Copies 3 print the stream three times with one copy each; a range 2..2 prints one page.
    TPrintConfig pc;
    GetSetupConfig(fx.setup, fx.custom, pc, err);
    pc.Copies = 3;
    pc.RangeType = 1;
    pc.RangeBegin = 2;
    pc.RangeEnd = 2;
    ASSERT_TRUE(WriteSetupConfig(fx.setup, fx.custom, pc, err)) << err;
    // The page counter is cleared so that only this run counts: one page in each of three
    // documents.
    fx.printer.script->pages = 0;
    ASSERT_TRUE(PrintReport(fx.project, fx.custom, fx.setup, false, false, nullptr,
                            fx.rowsSource.get(), &params, err))
        << err;
    EXPECT_EQ(fx.printer.script->copiesPerDoc,
              (std::vector<int>{1, 1, 1, 1, 1})); // the first two documents, then three copies
    EXPECT_EQ(fx.printer.script->pages, 3);
}

TEST(PrintReport, RefusalsAndSetupAnswers)
{
    Fixture fx;
    std::string err;
    // The project path here does not exist, so the refusal of a data source that is not a
    // QueryDataSource shows that this check comes first.
    class Other : public DataSource
    {
    public:
        void First() override {}
        void Next() override {}
        bool Eof() const override { return true; }
        int FieldIndex(std::string_view) const override { return -1; }
        Variant Value(int) const override { return {}; }
    } other;
    EXPECT_FALSE(PrintReport("/nonexistent", fx.custom, fx.setup, true, false, nullptr, &other,
                             nullptr, err));
    EXPECT_EQ(err, "当前系统只支持Ado数据集组件!");

    // Cancelling the setup dialog that opens before printing gives the @cancel@ marker as the
    // error.
    onModal([](QWidget *w) { static_cast<TRsSetupForm *>(w)->Btn_Cancel->click(); });
    EXPECT_FALSE(PrintReport(fx.project, fx.custom, fx.setup, false, true, nullptr,
                             fx.rowsSource.get(), nullptr, err));
    EXPECT_EQ(err, "@cancel@");

    // A setup that cannot be saved is a failure with its reason, not a quiet success.
    QFile(QString::fromStdString(fx.custom)).setPermissions(QFile::ReadOwner);
    // Root ignores folder permissions, so for root an empty setup path forces the failure.
    // Otherwise the folder loses its write bit and the setup file cannot be created.
    const bool root = ::geteuid() == 0;
    if (!root) {
        QFile::setPermissions(fx.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    }
    onModal([](QWidget *w) { static_cast<TRsSetupForm *>(w)->Btn_OK->click(); });
    const std::string badSetup = root ? "" : fx.setup;
    EXPECT_FALSE(PrintReport(fx.project, fx.custom, badSetup, false, true, nullptr,
                             fx.rowsSource.get(), nullptr, err));
    // The non-root reason comes from the file system, so only a non-empty message is required
    // there.
    EXPECT_EQ(err, root ? "打印机配置文件路径为空!" : err);
    EXPECT_FALSE(err.empty());
    // Write permission comes back so that later steps can write in the folder and QTemporaryDir
    // can remove it.
    QFile::setPermissions(fx.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // With no printers installed, even a preview is refused.
    fx.printer.script->printers.clear();
    ResetRPDev();
    EXPECT_FALSE(
        PrintReport(fx.project, fx.custom, fx.setup, true, false, nullptr, nullptr, nullptr, err));
    EXPECT_EQ(err, "当前系统没有安装打印机!");
}

// ---- preview ----

TEST(Preview, NavigatesKeysCopiesAndRebuildsOnColumnChoice)
{
    // 100 rows fill three preview pages.
    Fixture fx(100);
    ParamList params{"kjywr=演示科技有限公司", "ssq=2026年11月"};
    bool checked = false;
    onModal([&](QWidget *w) {
        auto &form = *static_cast<TRsPreviewForm *>(w);
        EXPECT_EQ(form.windowTitle(), "报表预览  -- [ 扣缴个人所得税报告表 ]");
        EXPECT_EQ(form.NDRPreview->Pages, 3);
        EXPECT_FALSE(form.actnPage_First->isEnabled());
        EXPECT_TRUE(form.actnPage_Next->isEnabled());
        EXPECT_TRUE(form.actnFile_Custom->isEnabled());
        // Keys: e goes to the last page and b to the first, X is swallowed, q leaves the window
        // open, and x closes it.
        QTest::keyClick(&form, 'e');
        EXPECT_EQ(form.NDRPreview->CurrentPage, 3);
        EXPECT_FALSE(form.actnPage_Next->isEnabled());
        EXPECT_TRUE(form.actnPage_Previous->isEnabled());
        EXPECT_EQ(form.edt_page->text(), "3");
        QTest::keyClick(&form, 'b');
        EXPECT_EQ(form.NDRPreview->CurrentPage, 1);
        QTest::keyClick(&form, 'X'); // swallowed
        QTest::keyClick(&form, 'q');
        EXPECT_TRUE(form.isVisible());
        // An empty page number resets to 1, and copies of 0 reset to 1.
        form.edt_page->setText("");
        form.edt_pageExit();
        EXPECT_EQ(form.edt_page->text(), "1");
        form.edt_copies->setText("0");
        form.edt_copiesExit();
        EXPECT_EQ(form.edt_copies->text(), "1");
        form.edt_page->setText("2");
        form.edt_pageExit();
        EXPECT_EQ(form.NDRPreview->CurrentPage, 2);

        // Hiding two columns rebuilds the report in place.
        onModal([](QWidget *s) {
            auto &setup = *static_cast<TRsSetupForm *>(s);
            EXPECT_EQ(setup.pgMain->currentWidget(), setup.pgCustom);
            setup.grab().save(QString::fromStdString(test::binaryDir()) +
                              "/pressa-setup-columns.png");
            // Unchecking items 1 and 3, the ID number and the tax, turns the visible states from
            // 11110 into 10100, as the field list read back after the run shows.
            setup.ColumnList->item(1)->setCheckState(Qt::Unchecked);
            setup.ColumnList->item(3)->setCheckState(Qt::Unchecked);
            setup.Btn_OK->click();
        });
        form.actnFile_Custom->trigger();
        // The rebuilt report starts again at page 1.
        EXPECT_EQ(form.NDRPreview->CurrentPage, 1);
        checked = true;
        QTest::keyClick(&form, 'x'); // closes
    });
    std::string err;
    ASSERT_TRUE(PrintReport(fx.project, fx.custom, fx.setup, true, false, nullptr,
                            fx.rowsSource.get(), &params, err))
        << err;
    // checked shows that the handler really ran inside the preview.
    EXPECT_TRUE(checked);
    std::vector<std::string> fields;
    GetConfigFieldList(fx.custom, fields, err);
    EXPECT_EQ(fields, (std::vector<std::string>{"1姓名", "0身份证照号码", "1收入额", "0应纳税额",
                                                "0备注"}));
}

} // namespace
} // namespace qelv::pressa

namespace qelv::pressa {
namespace {

TEST(PrintReport, TheDemoMonthlyWithholdingReport)
{
    // The two lines sum to 12000 + 9500 = 21,500.00 income and 345 + 120 = 465.00 tax, all on one
    // page.
    test::DemoReport demo;
    // The fake printer writes its PDF into the demo folder as doc1.pdf.
    test::FakePrinterScope printer(demo.dir.path());
    ASSERT_TRUE(demo.copied);
    std::string err;
    ASSERT_TRUE(demo.print(err)) << err;
    const std::string text = test::pdfText(demo.dir.path() + "/doc1.pdf");
    for (const char *want :
         {"扣缴个人所得税报告表", "扣缴义务人名称：演示科技有限公司", "所得月份：2026年11月",
          "应纳税所得额", "所得项目", "正常工资薪金", "张伟", "110101198502020022", "21,500.00",
          "465.00", "第 1/1页"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

// Each income item of the bureau's item list the demo folder starts with prints whole in the
// demo report's item column.
TEST(PrintReport, TheDemoReportPrintsEveryItemNameWhole)
{
    test::DemoReport demo;
    test::FakePrinterScope printer(demo.dir.path());
    ASSERT_TRUE(demo.copied);
    const char *root = std::getenv("QELV_SOURCE_DIR");
    QFile items(QString::fromUtf8(root ? root : ".") + "/data/pzb/1001.xml");
    ASSERT_TRUE(items.open(QIODevice::ReadOnly));
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(&items));
    std::vector<std::string> names;
    // Item names come from the Sdxmmc attribute of each Row under the first Record.
    for (QDomElement row =
             doc.documentElement().firstChildElement("Record").firstChildElement("Row");
         !row.isNull(); row = row.nextSiblingElement("Row"))
        names.push_back(row.attribute("Sdxmmc").toStdString());
    ASSERT_GE(names.size(), 16u);
    // The two demo lines are replaced by one line per item name, and the query runs again before
    // printing.
    demo.con->execute("DELETE FROM LINES");
    for (std::size_t i = 0; i < names.size(); ++i)
        demo.con->execute("INSERT INTO LINES VALUES (?, '张伟', '110101198001010010', ?, 100, 100, "
                          "3, 3)",
                          {std::to_string(i + 1), names[i]});
    demo.rows = demo.con->query("SELECT GH, XM, ZZHM, SDXMMC, SRE, YNSSDE, YNSE, SJYNSE FROM LINES");
    std::string err;
    ASSERT_TRUE(demo.print(err)) << err;
    const std::string text = test::pdfText(demo.dir.path() + "/doc1.pdf");
    for (const std::string &name : names)
        EXPECT_NE(text.find(name), std::string::npos) << name << "\n" << text;
}

} // namespace
} // namespace qelv::pressa
