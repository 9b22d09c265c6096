// The memo components and the buffer's ways of taking text in and out.

#include "qelv/pressa/memo.h"

#include "pressa_testsupport.h"

#include "qelv/pressa/error.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextEdit>

namespace qelv::pressa {
namespace {

TEST(MemoText, LoadsAndSavesThroughStreamsFilesAndEditors)
{
    test::app();
    QTemporaryDir dir;
    TMemoBuf buf;

    QByteArray bytes("0123456789");
    QBuffer memory(&bytes);
    memory.open(QIODevice::ReadOnly);
    memory.seek(5);
    // The count of 4 limits the read to four bytes, and the seek to 5 is ignored for an in-memory
    // buffer.
    buf.LoadFromStream(memory, 4); // a buffer is read from its first byte
    EXPECT_EQ(buf.GetText(), "0123");

    QFile file(dir.path() + "/text.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes ahead of the two characters stay out of the text but set its formatting, so the
    // first character reads back bold.
    file.write("\x01"
               "B1\x04"
               "文件");
    file.close();
    buf.LoadFromFile(file.fileName().toStdString());
    EXPECT_EQ(buf.GetText(), "文件");
    EXPECT_TRUE(buf.GetStateAtPos(0).font.bold);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Skipping the four leading bytes leaves only the characters, so the text matches the file
    // load.
    file.seek(4);
    buf.LoadFromStream(file, 0); // any other device: from its position to its end
    EXPECT_EQ(buf.GetText(), "文件");
    file.close();
    // A file that cannot be opened throws ReportError rather than leaving the buffer empty.
    EXPECT_THROW(buf.LoadFromFile((dir.path() + "/missing").toStdString()), ReportError);

    QByteArray saved;
    QBuffer out(&saved);
    out.open(QIODevice::WriteOnly);
    // The buffer at this point holds only the characters loaded from offset 4, so the saved bytes
    // equal the text.
    buf.SaveToStream(out);
    EXPECT_EQ(saved.toStdString(), "文件");

    QFile rtf(dir.path() + "/text.rtf");
    ASSERT_TRUE(rtf.open(QIODevice::WriteOnly));
    rtf.write("{\\rtf1 {\\i x}y}");
    rtf.close();
    // The italic group covers only "x", so position 0 is italic while "y" follows as plain text.
    buf.RTFLoadFromFile(rtf.fileName().toStdString());
    EXPECT_EQ(buf.GetText(), "xy");
    EXPECT_TRUE(buf.GetStateAtPos(0).font.italic);

    QPlainTextEdit plain;
    plain.setPlainText("line 1\nline 2");
    // The editor's line break comes back as CR LF in the buffer text.
    buf.SetMemo(plain);
    EXPECT_EQ(buf.GetText(), "line 1\r\nline 2");

    QTextEdit rich;
    QTextCursor cursor(rich.document());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText("粗体", bold);
    cursor.insertText(" plain {x}", QTextCharFormat());
    cursor.insertBlock();
    cursor.insertText("second");
    buf.SetRichEdit(rich);
    EXPECT_EQ(buf.GetText(), "粗体 plain {x}\r\nsecond");
    EXPECT_TRUE(buf.GetStateAtPos(0).font.bold);
    // "粗体" takes six UTF-8 bytes, so byte 6 is the space that starts the unformatted run.
    EXPECT_FALSE(buf.GetStateAtPos(6).font.bold);

    std::string big(TMemoBuf::kMaxRun + 10, 'a');
    // The three-byte character spans kMaxRun-1 to kMaxRun+1, so the length cut falls before it
    // instead of splitting it, leaving kMaxRun-1 bytes.
    big.replace(TMemoBuf::kMaxRun - 1, 3, "中");
    buf.SetText(big);
    EXPECT_EQ(buf.GetText().size(), static_cast<std::size_t>(TMemoBuf::kMaxRun - 1));
}

TEST(MemoComponent, PrintsMergesTruncatesAndPaints)
{
    test::app();
    TRvProject project;
    Report report("r");
    ReportRun run(project, report, nullptr);
    ReportCursor cursor;
    project.SetParam("who", "张三");

    TRaveMemo memo("RvMemo1");
    EXPECT_EQ(memo.Width, 3.0);
    EXPECT_EQ(memo.Height, 2.0);
    EXPECT_TRUE(memo.ExpandParent);
    // BeforeReport changes the anchor for the run, and AfterReport restores this designed value.
    memo.Anchor = 0x12;
    memo.SetText("Dear [WHO], one two three four five six seven eight nine ten");
    TRaveMailMergeList items;
    // The key "[who]" matches "[WHO]" in the text, and the result "Dear " plus the six bytes of 张三
    // plus "," fills exactly 12 bytes.
    items.Add() = {"[who]", "Param.who", false};
    memo.SetMailMergeItems(items);
    memo.Width = 1.0;
    memo.Height = 0.35; // two lines of Arial 10
    memo.BeforeReport(run);
    EXPECT_EQ(memo.Anchor, 0x32);
    // Height is measured from the buffer, which InitData creates.
    EXPECT_EQ(memo.HeightToPrint(cursor), 0.0); // no buffer yet
    memo.InitData(cursor);
    EXPECT_EQ(memo.Buffer()->GetText().substr(0, 12), "Dear 张三,");
    const double all = memo.HeightToPrint(cursor);
    EXPECT_GT(all, 0.5);
    // Without ExpandParent the height is capped at the designed Height, even though the whole text
    // needs more than 0.5.
    memo.ExpandParent = false;
    EXPECT_EQ(memo.HeightToPrint(cursor), 0.35);
    memo.Print(cursor);
    EXPECT_FALSE(memo.GetDonePrinting()); // the rest waits for the next print
    memo.Truncate = true;
    memo.Print(cursor);
    EXPECT_TRUE(memo.GetDonePrinting()); // a truncated memo never continues
    EXPECT_EQ(memo.Buffer(), nullptr);
    memo.AfterReport(run);
    EXPECT_EQ(memo.Anchor, 0x12);

    TRaveDataMemo data("DataMemo1");
    EXPECT_EQ(data.Text(), "[DataMemo1]");
    data.SetDataField("remark");
    EXPECT_EQ(data.Text(), "[remark]");
    TRaveDataView a("a"), b("b");
    data.DataView = &a;
    data.Changing(&a, &b);
    EXPECT_EQ(data.DataView, &b);

    // The design view breaks the text at the memo's width and paints it.
    TRaveMemo paint("RvMemo2");
    // Twenty characters cannot fit one line at width 1.0, so the display breaks them into at least
    // two lines drawn in the top-left region.
    paint.SetText("一二三四五六七八九十一二三四五六七八九十");
    paint.Width = 1.0;
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paint.Paint(painter, 100);
    painter.end();
    EXPECT_GE(paint.DisplayLines().size(), 2u);
    int inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            inked += image.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(inked, 50);
    // Resize drops the broken lines, so the next paint breaks the text again at the new size.
    paint.Resize();
    EXPECT_TRUE(paint.DisplayLines().empty());
}

} // namespace
} // namespace qelv::pressa
