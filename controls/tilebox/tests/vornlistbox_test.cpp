/*
 * Drives TVornListBox through widget tests on a 100 x 120 box inside a shown window. Each test
 * adds buttons through the fixture's add helper, whose click handler records the button's code in
 * clicked, then checks geometry, paging, selection and removal. The expected numbers follow from
 * 50-pixel button items and a 15-pixel paging bar, as the traces below show. PictureSheet also
 * grabs the box before and after paging and saves both grabs side by side as a picture.
 */
#include "qelv/tilebox/vornlistbox.h"

#include "tilebox_testsupport.h"

#include <QDir>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <vector>

// Under AddressSanitizer freed memory is overwritten: Qt's own code is not instrumented, and a
// read of a freed widget there would otherwise still find the old contents.
extern "C" const char *__asan_default_options()
{
    // max_free_fill_size caps how many bytes of each freed block are filled, and free_fill_byte
    // makes the fill 0xFF.
    return "max_free_fill_size=4096:free_fill_byte=255";
}

using namespace qelv::tilebox;
using qelv::tilebox::test::grabbed;
using qelv::tilebox::test::pixel;
using qelv::veltra::RGB;

namespace {

class ListBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The window is shown, so the isVisible checks on the paging bar depend on it.
        window.resize(300, 300);
        list = new TVornListBox(&window);
        list->setGeometry(10, 10, 100, 120);
        window.show();
    }

    // OnClick captures the code by value, so clicked keeps the codes of handled clicks in order.
    TVornBtnBmp *add(const QString &code, bool enabled = true)
    {
        TButtonAttr attr;
        attr.Code = code;
        attr.Caption = QStringLiteral("功能") + code;
        attr.Enabled = enabled;
        attr.OnClick = [this, code](QObject *) { clicked.push_back(code); };
        return list->AddButton(attr);
    }

    QWidget window;
    TVornListBox *list = nullptr;
    std::vector<QString> clicked;
};

TEST_F(ListBoxTest, PagingByWholeItemsThenTheRemainder)
{
    for (const char *code : {"1", "2", "3", "4"})
        add(QString::fromLatin1(code));
    ASSERT_NE(list->PagingBar(), nullptr);
    EXPECT_TRUE(list->PagingBar()->isVisible());
    // The bar spans the box width along its bottom: 120 - 15 = 105.
    EXPECT_EQ(list->PagingBar()->geometry(), QRect(0, 105, 100, 15));
    EXPECT_FALSE(list->UpButton()->isEnabled());
    EXPECT_TRUE(list->DownButton()->isEnabled());
    // A one-pixel margin leaves 98 x 13 inside the bar; the up half gets 49, and the down half
    // starts one pixel after it.
    EXPECT_EQ(list->UpButton()->geometry(), QRect(1, 1, 49, 13));
    EXPECT_EQ(list->DownButton()->geometry(), QRect(51, 1, 48, 13));
    EXPECT_EQ(list->UpButton()->toolTip(), QStringLiteral("向上翻"));
    EXPECT_EQ(list->DownButton()->toolTip(), QStringLiteral("向下翻"));

    // Each step is one click. Downwards the offset grows by one 50-pixel item, then only by the 45
    // that remain, and stops at the maximum 200 + 15 - 120 = 95. Upwards it retraces, and TopIndex
    // stays 1 until the offset is back at 0.
    const struct
    {
        bool down;
        int offset, top;
        bool upEnabled, downEnabled;
    } steps[] = {
        {true, 50, 1, true, true},
        {true, 95, 1, true, false}, // 200 + 15 - 120 - 50 = 45
        {false, 50, 1, true, true}, // 95 - 50 = 45 back
        {false, 0, 0, false, true},
    };
    for (const auto &s : steps) {
        if (s.down)
            QTest::mouseClick(list->DownButton(), Qt::LeftButton);
        else
            QTest::mouseClick(list->UpButton(), Qt::LeftButton);
        EXPECT_EQ(list->ScrollOffset(), s.offset);
        EXPECT_EQ(list->TopIndex(), s.top);
        // The item strip is shifted up by exactly the scroll offset.
        EXPECT_EQ(list->ItemPanel()->y(), -s.offset);
        EXPECT_EQ(list->UpButton()->isEnabled(), s.upEnabled);
        EXPECT_EQ(list->DownButton()->isEnabled(), s.downEnabled);
    }
    list->PageUp(); // nothing further up
    EXPECT_EQ(list->ScrollOffset(), 0);

    // Growing the box until everything fits hides the bar and puts the strip back.
    list->PageDown();
    // 200 pixels hold all four 50-pixel items, so the bar hides and the offset resets even though
    // PageDown had moved it.
    list->resize(100, 200);
    EXPECT_FALSE(list->PagingBar()->isVisible());
    EXPECT_EQ(list->ItemPanel()->y(), 0);
    EXPECT_EQ(list->ScrollOffset(), 0);

    // The halves of an odd width round to even.
    TVornListBox odd(&window);
    // Two items need 100 pixels, more than 80, so this box gets a bar; 103 - 2 leaves 101, and
    // half of that is 50.5.
    odd.setGeometry(0, 0, 103, 80);
    TButtonAttr attr;
    odd.AddButton(attr);
    odd.AddButton(attr);
    ASSERT_NE(odd.UpButton(), nullptr);
    EXPECT_EQ(odd.UpButton()->width(), 50); // Round(50.5)
    // 1 + 50 + 1 = 52.
    EXPECT_EQ(odd.DownButton()->geometry().left(), 52);
}

TEST_F(ListBoxTest, NoPagingWhenItFitsOrOneItemIsTooBig)
{
    // One 50-pixel item can never show whole in 40 pixels, so no bar is made.
    list->resize(100, 40);
    add("1");
    EXPECT_EQ(list->PagingBar(), nullptr);
    list->resize(100, 100);
    add("2");
    EXPECT_EQ(list->PagingBar(), nullptr); // 100 fits 100
    // The bar would leave no room for the first item: no paging either.
    list->resize(100, 60);
    EXPECT_EQ(list->PagingBar(), nullptr);
}

TEST_F(ListBoxTest, SelectionRules)
{
    // c is disabled, so clicking it must neither select it nor record its code.
    TVornBtnBmp *a = add("a"), *b = add("b"), *c = add("c", false);
    QTest::mouseClick(a, Qt::LeftButton);
    EXPECT_TRUE(a->Selected());
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_FALSE(a->Selected());
    EXPECT_TRUE(b->Selected());
    // In single selection a click on the selected button does not reach OnClick, so clicked stays
    // at a, b.
    QTest::mouseClick(b, Qt::LeftButton); // already selected: nothing
    EXPECT_EQ(clicked, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    c->Click();
    EXPECT_FALSE(c->Selected());

    // Without single selection a click adds to the selection instead of moving it.
    list->SetSingleSelected(false);
    QTest::mouseClick(a, Qt::LeftButton);
    EXPECT_TRUE(a->Selected());
    EXPECT_TRUE(b->Selected());
    // Selecting by code deselects every other button, also without single selection.
    list->SetBtnSelected(QStringLiteral("b"));
    EXPECT_FALSE(a->Selected());
    EXPECT_TRUE(b->Selected());
    list->SetBtnUnSelected(QStringLiteral("b"));
    EXPECT_FALSE(b->Selected());
}

TEST_F(ListBoxTest, DeleteClearAndListIndex)
{
    // With 4 pixels of spacing each item takes 54 pixels: the third sits at 2 x 54 = 108, and the
    // strip is 3 x 54 = 162 tall.
    list->SetButtonSpace(4);
    TVornBtnBmp *first = add("1");
    TVornBtnBmp *second = add("2");
    TVornBtnBmp *third = add("3");
    EXPECT_EQ(first->ListIndex(), 1);
    EXPECT_EQ(third->ListIndex(), 3);
    EXPECT_EQ(third->y(), 108);
    EXPECT_TRUE(third->ButtonHasTopLine()); // spacing draws a top line
    EXPECT_EQ(list->ItemPanel()->height(), 162);

    // DeleteItems takes a 1-based index; 0 and values outside 1..3 leave the list unchanged.
    for (int n : {0, 4, -1}) {
        list->DeleteItems(n);
        EXPECT_EQ(list->ButtonCount(), 3) << n;
    }
    list->PageDown();
    // One step down is one 54-pixel item.
    EXPECT_EQ(list->ScrollOffset(), 54);
    // Later items move up by the removed one; everything fits again: no paging.
    list->DeleteItems(2);
    EXPECT_EQ(list->ButtonCount(), 2);
    EXPECT_EQ(list->Item(1), third);
    EXPECT_EQ(third->y(), 54);
    EXPECT_EQ(list->ItemPanel()->height(), 108);
    EXPECT_EQ(list->ItemPanel()->y(), 0);
    EXPECT_EQ(list->ScrollOffset(), 0);
    EXPECT_FALSE(second == nullptr);

    // ListIndex keeps counting past deleted items: three were handed out, so the next is 4.
    EXPECT_EQ(add("4")->ListIndex(), 4);
    list->PageDown();
    EXPECT_EQ(list->ScrollOffset(), 54);
    list->ClearItems();
    EXPECT_EQ(list->ButtonCount(), 0);
    EXPECT_EQ(list->ItemPanel()->height(), 0);
    EXPECT_EQ(list->ItemPanel()->y(), 0); // the strip starts at the top again
    EXPECT_EQ(list->ScrollOffset(), 0);
    EXPECT_EQ(add("5")->ListIndex(), 5); // the count goes on
    EXPECT_EQ(list->Item(0)->y(), 0);
}

TEST_F(ListBoxTest, PicturesTitleAndFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage picture(60, 30, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    const QString file = dir.filePath(QStringLiteral("title.png"));
    ASSERT_TRUE(picture.save(file));

    TImageAttr title;
    title.AutoHeight = true;
    title.FileName = file;
    list->SetFirstButtonTop(5);
    // AutoHeight takes the picture's 30 pixels, and the title spans the 100-pixel width; the strip
    // starts below it at 30 + 5 from SetFirstButtonTop.
    TVornImage *t = list->SetTitleImage(title); // none yet: it is added
    EXPECT_EQ(list->TitleImage(), t);
    EXPECT_EQ(t->height(), 30);
    EXPECT_EQ(t->width(), 100);
    EXPECT_EQ(list->ItemPanel()->y(), 35);
    // A second title request returns the existing title image.
    EXPECT_EQ(list->AddTitleImage(title), t); // only one title

    // Missing files leave the pictures out and raise nothing.
    TButtonAttr attr;
    attr.IconFile = dir.filePath(QStringLiteral("missing.bmp"));
    attr.BackFile = QStringLiteral("/no/such/back.bmp");
    TVornBtnBmp *b = list->AddButton(attr);
    EXPECT_TRUE(b->Icon().isNull());
    EXPECT_TRUE(b->BackBMP().isNull());
    attr.IconFile = file;
    // The icon keeps the file's 60 x 30 size.
    EXPECT_EQ(list->AddButton(attr)->Icon().size(), QSize(60, 30));

    TImageAttr pic;
    pic.Height = 20;
    pic.FileName = file;
    // The picture item takes the requested 20 pixels and sits under the two 50-pixel buttons at y
    // 100. It counts in ButtonCount and brings the strip to 120.
    TVornImage *image = list->AddBtnImage(pic);
    EXPECT_EQ(image->height(), 20);
    EXPECT_EQ(image->y(), 100);
    EXPECT_TRUE(image->HasBoder());
    EXPECT_EQ(list->ItemPanel()->height(), 120);
    EXPECT_EQ(list->ButtonCount(), 3);
    // 30 + 120 > 120: the bar pages the strip below the title.
    ASSERT_NE(list->PagingBar(), nullptr);
    EXPECT_TRUE(list->PagingBar()->isVisible());

    // Width rule: every item spans the box less the strip's left offset.
    list->SetFirstButtonLeft(10);
    // Widths follow the resize: 140 - 10 = 130 for every item, the picture included.
    list->resize(140, 120);
    for (int i = 0; i < list->ButtonCount(); ++i)
        EXPECT_EQ(list->Item(i)->width(), 130);

    // Style passes to every item.
    list->SetButtonColor(RGB(1, 2, 3));
    list->SetImageHasBoder(false);
    EXPECT_EQ(b->ButtonColor(), RGB(1, 2, 3));
    EXPECT_FALSE(image->HasBoder());
    EXPECT_FALSE(t->HasBoder());
}

TEST_F(ListBoxTest, PictureSheet)
{
    // 170 - 15 leaves room for three 50-pixel items, so the fourth needs paging.
    list->resize(120, 170);
    QTemporaryDir dir;
    QImage iconImage(24, 24, QImage::Format_RGB32);
    iconImage.fill(Qt::white);
    {
        QPainter p(&iconImage);
        p.setBrush(QColor(40, 90, 160));
        p.drawEllipse(3, 3, 17, 17);
    }
    const QString iconFile = dir.filePath(QStringLiteral("icon.png"));
    iconImage.save(iconFile);
    TButtonAttr attr;
    attr.IconFile = iconFile;
    const char *captions[] = {"申报", "查询", "打印", "备份"};
    for (int i = 0; i < 4; ++i) {
        attr.Code = QString::number(i);
        attr.Caption = QString::fromUtf8(captions[i]);
        attr.Enabled = i != 3;
        list->AddButton(attr);
    }
    // Item 1 is selected, item 2 receives a synthetic enter event and item 3 is disabled, so one
    // grab holds each look.
    list->SetBtnSelected(QStringLiteral("1"));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(list->Item(2), &enter);
    const QImage top = grabbed(*list);
    list->PageDown();
    const QImage paged = grabbed(*list);
    // The list box's own border shows at its bottom edge.
    EXPECT_EQ(pixel(top, 0, 169), RGB(205, 233, 201));
    // The paging bar shows the down arrow in black.
    const QRect down = list->DownButton()->geometry().translated(list->PagingBar()->pos());
    int black = 0;
    for (int y = down.top(); y <= down.bottom(); ++y)
        for (int x = down.left(); x <= down.right(); ++x)
            black += pixel(top, x, y) == qelv::veltra::clBlack;
    EXPECT_GT(black, 10);

    // The grabs sit side by side with 8-pixel margins around and between them: 8 + w + 8 + w + 8
    // wide.
    QImage sheet(top.width() * 2 + 24, top.height() + 16, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    p.drawImage(8, 8, top);
    p.drawImage(top.width() + 16, 8, paged);
    p.end();
    EXPECT_TRUE(sheet.save(qelv::tilebox::test::picturePath(QStringLiteral("tilebox-list.png"))));
}

} // namespace

// Each removal runs inside the clicked button's own OnClick. The button must then be hidden or
// gone, and no release may fall through to the strip behind it. It must be destroyed once deferred
// deletions run.
TEST_F(ListBoxTest, AButtonsClickMayRemoveTheButton)
{
    // Counts the releases that reach the strip behind the buttons.
    struct ReleaseCounter : QObject
    {
        int count = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            // This only counts; returning false lets the event go on to the panel.
            count += e->type() == QEvent::MouseButtonRelease;
            return false;
        }
    } behind;
    list->ItemPanel()->installEventFilter(&behind);
    const std::function<void()> removals[] = {[this] { list->ClearItems(); },
                                              [this] { list->DeleteItems(1); }};
    for (const auto &remove : removals) {
        // Each round starts from an empty list, so "a" is item 1 for DeleteItems(1).
        list->ClearItems();
        QPointer<TVornBtnBmp> button = add("a");
        add("b");
        // remove is captured by reference; it is the loop's element and outlives the click.
        button->OnClick = [&](QObject *) { remove(); };
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(button.isNull() || button->isHidden());
        EXPECT_EQ(behind.count, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(button.isNull());
    }
}
