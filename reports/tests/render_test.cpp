// Renderers: the registry, device conversion, rectangle frames, pens and fonts, justified text,
// and printing whole documents on an image device.

#include "pressa_testsupport.h"

#include "qelv/pressa/device.h"
#include "qelv/pressa/error.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

namespace qelv::pressa {
namespace {

using test::Bytes;

// A canvas renderer on an image of its own, at a chosen resolution, recording its texts.
class ImageCanvas : public TRvRenderCanvas
{
public:
    explicit ImageCanvas(int dpi, QSize size = {200, 200})
        : m_dpi(dpi)
        , image(size, QImage::Format_RGB32)
    {
        // The image is filled white before the painter starts on it, so any pixel a test later
        // finds non-white was drawn by the canvas. The painter stays open for the canvas's whole
        // life and is ended in the destructor.
        image.fill(Qt::white);
        painter.begin(&image);
    }
    ~ImageCanvas() override { painter.end(); }
    QPainter *GetCanvas() override { return &painter; }
    // Both resolutions return the same value, so one inch is m_dpi pixels across and down. At 100
    // dpi, 0.8 inch lands on pixel 80.
    double GetXDPI() const override { return m_dpi; }
    double GetYDPI() const override { return m_dpi; }
    // Each call is recorded with an "L:" or "R:" prefix and then passed to the base class, so the
    // text is still drawn. Tests can check both the order of calls and the image.
    void LeftText(const std::string &t, double x, double y) override
    {
        texts.push_back("L:" + t);
        TRvRenderCanvas::LeftText(t, x, y);
    }
    void RightText(const std::string &t, double x, double y) override
    {
        texts.push_back("R:" + t);
        TRvRenderCanvas::RightText(t, x, y);
    }

    // Calls in the order they were made, for example "L:一" then "R:二".
    std::vector<std::string> texts;

private:
    int m_dpi;

public:
    // The image is declared before the painter, so it is built first and outlives the painter that
    // draws on it.
    QImage image;
    QPainter painter;
};

TEST(Renderers, RegistryListsActiveRenderersByDisplayName)
{
    test::app();
    std::vector<std::pair<std::string, TRPRender *>> list;
    {
        TRPRender plain;
        TRvPrinter printer;
        // Only plain is listed. The printer is absent, and another test shows a fresh TRvPrinter
        // has Active false.
        GetRenderList(list);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].first, "RPRender");
        EXPECT_EQ(list[0].second, &plain);

        // Created after the list was taken. It shows up in the filter, which is built per call,
        // but not in list.
        TRPRenderStream text;
        text.SetDisplayName("Text");
        text.FileExtension = "*.txt";
        plain.FileExtension = "*.prs";
        // The filter is name|extension pairs joined by "|" in registration order.
        EXPECT_EQ(GetRenderFilter(), "RPRender|*.prs|Text|*.txt");
        text.Active = false;
        EXPECT_EQ(GetRenderFilter(), "RPRender|*.prs");
    }
    // All three renderers were destroyed at the end of the scope. Refilling the same vector must
    // drop the entry it held before.
    GetRenderList(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(GetRenderFilter(), "");
}

TEST(Renderers, DestinationsAndTextHelpers)
{
    test::app();
    TRPRender r;
    EXPECT_FALSE(r.GetOutputInvalid());
    r.AllowPreviewOnly();
    EXPECT_TRUE(r.GetOutputInvalid());
    r.AllowPrinterOnly();
    EXPECT_FALSE(r.GetOutputInvalid());
    r.AllowAll();
    // AllowAll sets exactly the low five bits (31).
    EXPECT_EQ(r.AllowedDestinations, 31u);

    // The result is 3, matching the blanks that remain once leading and trailing ones are trimmed
    // from "a b  c".
    EXPECT_EQ(r.CountSpaces("  a b  c  "), 3);
    std::string text = "  中文 ab";
    std::string word;
    // Leading blanks stay with the word, and the word ends at the next blank. The multi-byte
    // characters come through whole. The blank after the word stays in text for GetSpaces to take.
    r.GetFirstWord(text, word);
    EXPECT_EQ(word, "  中文");
    EXPECT_EQ(text, " ab");
    std::string spaces;
    r.GetSpaces(text, spaces);
    EXPECT_EQ(spaces, " ");
    EXPECT_EQ(text, "ab");
    // The last word takes the rest of the string and leaves text empty.
    r.GetFirstWord(text, word);
    EXPECT_EQ(word, "ab");
    EXPECT_EQ(text, "");
    // Everything from \x01 through \x04, inclusive, is removed, leaving the plain characters on
    // either side.
    EXPECT_EQ(TRPRender::StripRPTF("a\x01"
                                   "B1\x04"
                                   "b"),
              "ab");
    // One inch converts to 72 device units on this renderer.
    EXPECT_EQ(r.XI2D(1.0), 72);
    double x = 1.0, y = 1.0;
    // The third argument is added to x: 1.0 + 0.5.
    r.AdjustXY(x, y, 0.5);
    EXPECT_DOUBLE_EQ(x, 1.5);
}

TEST(Renderers, FramesPensAndFontsInDeviceUnits)
{
    test::app();
    struct Frame
    {
        int penWidth, penStyle, frameMode;
        // Each row is pen width, pen style and frame mode. A 4-wide solid pen in mode 0 moves the
        // top-left corner in by half the width (10 + 2 = 12). A 3-wide pen moves it by 1, so
        // half-widths round down.
        QRect expected; // from corners (10,10) and (20,20)
    };
    const Frame frames[] = {
        {4, kPenSolid, 0, QRect(QPoint(12, 12), QPoint(19, 19))},
        {4, kPenSolid, 1, QRect(QPoint(10, 10), QPoint(20, 20))},
        {4, kPenInsideFrame, 0, QRect(QPoint(10, 10), QPoint(20, 20))},
        {4, kPenSolid, 2, QRect(QPoint(8, 8), QPoint(27, 27))},
        {4, kPenClear, 0, QRect(QPoint(10, 10), QPoint(21, 21))},
        {3, kPenSolid, 0, QRect(QPoint(11, 11), QPoint(19, 19))},
    };
    for (const Frame &f : frames) {
        // Packs the row's three values into one number, so a failure shows which row it came from.
        SCOPED_TRACE(f.penWidth * 100 + f.penStyle * 10 + f.frameMode);
        EXPECT_EQ(frameCorners(10, 10, 20, 20, f.penWidth, f.penStyle, f.frameMode), f.expected);
        // Swapped corners must give the same rectangle, so frameCorners orders the corners itself.
        EXPECT_EQ(frameCorners(20, 20, 10, 10, f.penWidth, f.penStyle, f.frameMode), f.expected);
    }

    // The same rectangle given bottom-right first draws the same pixels.
    ImageCanvas a(100), b(100);
    // Both canvases get the same pen width, pen and brush. The only difference left is the order
    // of the corners.
    for (ImageCanvas *c : {&a, &b}) {
        c->PenWidth = 0.03;
        TRpPen pen;
        pen.Colour = 0x0000FF;
        c->PenChanged(pen);
        TRpBrush brush;
        brush.Colour = 0x00FF00;
        c->BrushChanged(brush);
    }
    a.Rectangle(0.2, 0.3, 1.5, 1.2);
    b.Rectangle(1.5, 1.2, 0.2, 0.3);
    EXPECT_EQ(a.image, b.image);
    // At 100 dpi, pixel 80 is 0.8 inch, inside 0.2–1.5 across and 0.3–1.2 down. The point is
    // within the fill, so it must not be white.
    EXPECT_NE(a.image.pixel(80, 80), qRgb(255, 255, 255));

    // A pen half an inch wide at 600 dots per inch is 300 pixels.
    ImageCanvas fine(600);
    // 0.5 inch × 600 dpi = 300 pixels.
    fine.PenWidth = 0.5;
    fine.PenChanged(TRpPen());
    EXPECT_EQ(fine.currentPen().width(), 300);

    // A font's pixel size is its em height on the device.
    TFontData font;
    font.Name = "Arial";
    // A 10-point em: (10 / 72) × 600 = 83.3, stored as 83 pixels.
    font.Height = 10.0 / 72.0;
    font.Bold = true;
    fine.FontChanged(font);
    EXPECT_EQ(fine.currentFont().pixelSize(), 83);
    EXPECT_EQ(fine.currentFont().weight(), QFont::Bold);
    // The Arial request also carries Liberation Sans among its families.
    EXPECT_TRUE(fine.currentFont().families().contains("Liberation Sans"));
    font.Superscript = true;
    fine.FontChanged(font);
    // Superscript shrinks the same font from 83 to 50 pixels.
    EXPECT_EQ(fine.currentFont().pixelSize(), 50);
}

TEST(Renderers, JustifiedTextWithoutBlanksSpreadsWholeCharacters)
{
    test::app();
    ImageCanvas c(100, {400, 100});
    TFontData font;
    font.Name = "宋体";
    c.FontChanged(font);
    // The text has no blanks, so each character is printed on its own. The first is left-aligned
    // and the rest right-aligned, spreading them across the 3-inch width.
    c.PrintSpaces("一二三", 0.1, 0.5, 3.0);
    EXPECT_EQ(c.texts, (std::vector<std::string>{"L:一", "R:二", "R:三"}));
    c.texts.clear();
    c.PrintSpaces("ab  cd", 0.1, 0.5, 3.0);
    // With blanks, whole words are placed. The run of two blanks yields only two calls, not one
    // per space.
    EXPECT_EQ(c.texts, (std::vector<std::string>{"L:ab", "R:cd"}));
}

TEST(Renderers, PrinterRendersWholeDocumentsOnItsDevice)
{
    test::app();
    Bytes s = test::pagesStream(3);
    QBuffer in(&s.data);
    in.open(QIODevice::ReadOnly);
    // At 20 dpi a 170×220 image is 8.5 × 11 inches.
    ImageDevice device(20);
    TRvPrinter printer(&device);
    EXPECT_FALSE(printer.Active);
    // Two copies: the stream rendered twice gives two whole documents.
    printer.Copies = 1;
    printer.Render(&in);
    printer.Render(&in);
    EXPECT_EQ(device.documents(), 2);
    EXPECT_EQ(device.pages().size(), 6u);
    EXPECT_EQ(device.pages()[0].size(), QSize(170, 220));
    EXPECT_EQ(device.copies(), 1);

    // A damaged stream ends the document on the device too.
    QByteArray broken = s.data.left(s.data.size() - 3);
    QBuffer bad(&broken);
    bad.open(QIODevice::ReadOnly);
    EXPECT_THROW(printer.Render(&bad), ReportError);
    EXPECT_FALSE(printer.Rendering);
    // The failed render still began and ended a document on the device (2 → 3), and the printer
    // reports no pages and is no longer rendering.
    EXPECT_EQ(device.documents(), 3);
    EXPECT_EQ(printer.GetPages(), 0);
}

TEST(Renderers, StreamRendererWritesTextAndReadsFiles)
{
    test::app();
    QTemporaryDir dir;
    const std::string out = (dir.path() + "/out.txt").toStdString();
    TRPRenderStream r;
    r.InitFileStream(out);
    r.Print("第");
    r.PrintLn(" 1");
    // PrintF and PrintLnF format like printf. Only the Ln variants add "\r\n", so "3/页" and "2.5"
    // run together on one line.
    r.PrintF("%d/%s", 3, "页");
    r.PrintLnF("%.1f", 2.5);
    // The file is read only after the stream is freed.
    r.FreeFileStream();
    QFile f(QString::fromStdString(out));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), "第 1\r\n3/页2.5\r\n");
    // A file inside a directory that does not exist cannot be opened, so InitFileStream throws.
    EXPECT_THROW(r.InitFileStream((dir.path() + "/none/x.txt").toStdString()), ReportError);

    // A stream replayed from its file; a missing file is an error.
    Bytes s = test::pagesStream(2);
    QFile stream(dir.path() + "/report.stream");
    ASSERT_TRUE(stream.open(QIODevice::WriteOnly));
    stream.write(s.data);
    stream.close();
    test::RecordingRender rec;
    rec.Render(stream.fileName().toStdString());
    EXPECT_EQ(rec.pages(), (std::vector<int>{1, 2}));
    EXPECT_THROW(rec.Render((dir.path() + "/missing").toStdString()), ReportError);
    QBuffer again(&s.data);
    again.open(QIODevice::ReadOnly);
    // PrintRender records the output name and replays the buffer. Pages from this call add to
    // those already recorded, giving 1, 2, 1, 2.
    rec.PrintRender(&again, "copy.pdf");
    EXPECT_EQ(rec.OutputFileName, "copy.pdf");
    EXPECT_EQ(rec.pages(), (std::vector<int>{1, 2, 1, 2}));
}

TEST(Renderers, PrinterDeviceDrawsThroughQtPrintSupport)
{
    test::app();
    QTemporaryDir dir;
    Bytes s = test::pagesStream(2);
    QBuffer in(&s.data);
    in.open(QIODevice::ReadOnly);
    QtPrinterDevice device;
    const QString pdf = dir.path() + "/printed.pdf";
    device.printer().setOutputFileName(pdf); // the printer's own PDF output instead of a queue
    TRvPrinter printer(&device);
    // The copy count is handed on to the QPrinter, as the next check shows.
    printer.Copies = 2;
    printer.Render(&in);
    EXPECT_EQ(device.printer().copyCount(), 2);
    EXPECT_EQ(printer.GetXDPI(), device.printer().resolution());
    EXPECT_GT(QFile(pdf).size(), 500);
    EXPECT_FALSE(device.bins().empty());
    // Choosing the "Manual" bin by name sets QPrinter's paper source.
    EXPECT_TRUE(device.selectBin("Manual"));
    EXPECT_EQ(device.printer().paperSource(), QPrinter::Manual);
}

} // namespace
} // namespace qelv::pressa
