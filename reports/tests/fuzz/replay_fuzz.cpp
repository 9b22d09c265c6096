// Replays arbitrary bytes as a page stream: every input must end normally or with a report
// error, never crash, hang or read outside the input.

#include "qelv/pressa/device.h"
#include "qelv/pressa/error.h"
#include "qelv/pressa/render.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// Counts the calls a replay makes, touching every argument the converter passes.
class CountingRender : public qelv::pressa::TRPRender
{
public:
    void LeftText(const std::string &text, double x, double y) override { note(text, x, y); }
    void CenterText(const std::string &text, double x, double y) override { note(text, x, y); }
    void RightText(const std::string &text, double x, double y) override { note(text, x, y); }
    void PrintSpaces(const std::string &text, double x, double y, double w) override
    {
        note(text, x, y + w);
    }
    void TextRect(const QRect &r, double x, double y, const std::string &text) override
    {
        note(text, x + r.width(), y);
    }
    void FontChanged(const qelv::pressa::TFontData &f) override { calls += f.Name.size(); }
    void DocBegin() override { ++calls; }
    void DocEnd() override { ++calls; }
    std::size_t calls = 0;

private:
    void note(const std::string &text, double x, double y)
    {
        calls += text.size() + static_cast<std::size_t>(XI2D(x) != YI2D(y));
    }
};

// One small page image, painted over for every page, so page counts cost no memory.
class ScratchDevice : public qelv::pressa::PrinterDevice
{
public:
    std::string deviceName() const override { return "Scratch"; }
    void setTitle(const std::string &) override {}
    bool beginDoc(double, double) override
    {
        m_image = QImage(40, 50, QImage::Format_RGB32);
        return true;
    }
    void beginPage(double, double) override
    {
        m_painter.reset();
        m_image.fill(Qt::white);
        m_painter = std::make_unique<QPainter>(&m_image);
    }
    void endDoc() override { m_painter.reset(); }
    QPainter *canvas() override { return m_painter.get(); }
    int xdpi() const override { return 5; }
    int ydpi() const override { return 5; }

private:
    QImage m_image;
    std::unique_ptr<QPainter> m_painter;
};

QGuiApplication &app()
{
    static int argc = 1;
    static char name[] = "pressa_replay_fuzz";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *instance = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QGuiApplication(argc, argv);
    }();
    return *instance;
}

} // namespace

// Qt's font lookup leaves fontconfig patterns behind for each new family name it resolves; they
// belong to the platform's font libraries, not to the replay.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    app();
    QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const int ranges[][2] = {{1, 9999}, {2, 3}, {3, 9999}};
    for (const auto &range : ranges) {
        CountingRender render;
        render.FirstPage = range[0];
        render.LastPage = range[1];
        render.ExtraMacroTexts = {"extra"};
        try {
            render.Render(&buffer);
        } catch (const qelv::pressa::ReportError &) {
        }
    }
    ScratchDevice device;
    qelv::pressa::TRvPrinter printer(&device);
    try {
        printer.Render(&buffer);
    } catch (const qelv::pressa::ReportError &) {
    }
    CountingRender single;
    try {
        single.InputStream = &buffer;
        single.RenderPage(2);
    } catch (const qelv::pressa::ReportError &) {
    }
    return 0;
}
