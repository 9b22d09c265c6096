#include "qelv/framewell/vornmenucontroller.h"

#include "qtenv.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTest>
#include <QWidgetAction>

#include <functional>

using namespace qelv::framewell;
using qelv::veltra::fromQColor;
using qelv::veltra::GetBValue;
using qelv::veltra::GetGValue;
using qelv::veltra::GetRValue;
using qelv::veltra::toQColor;

namespace {

TColor px(const QImage &img, int x, int y)
{
    return fromQColor(img.pixelColor(x, y));
}

TColor rgb(TColor c)
{
    return qelv::veltra::ColorToRGB(c);
}

// Within tol of want in every channel (the last band of a gradient stops short of its end).
bool near(TColor got, TColor want, int tol = 12)
{
    want = rgb(want);
    return std::abs(GetRValue(got) - GetRValue(want)) <= tol &&
           std::abs(GetGValue(got) - GetGValue(want)) <= tol &&
           std::abs(GetBValue(got) - GetBValue(want)) <= tol;
}

// Pixels of colour c inside r.
int count(const QImage &img, const QRect &r, TColor c)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += px(img, x, y) == rgb(c);
    return n;
}

// A form with a menu bar and a popup menu of its own.
class MenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFont font("WenQuanYi Micro Hei");
        font.setPixelSize(12);
        font.setStyleStrategy(QFont::NoAntialias); // text pixels in their exact colour
        form.setFont(font);
        form.resize(400, 300);
        bar = new QMenuBar(&form);
        file = bar->addMenu(QStringLiteral("文件(&F)"));
        open = file->addAction(QStringLiteral("打开(&O)"));
        open->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
        separator = file->addSeparator();
        toolbar = file->addAction(QStringLiteral("工具栏"));
        toolbar->setCheckable(true);
        toolbar->setChecked(true);
        auto *group = new QActionGroup(file);
        radio = file->addAction(QStringLiteral("按月"));
        radio->setCheckable(true);
        radio->setChecked(true);
        group->addAction(radio);
        off = file->addAction(QStringLiteral("停用"));
        off->setEnabled(false);
        file->setDefaultAction(open);
        widgetAction = new QWidgetAction(file);
        widgetAction->setDefaultWidget(new QWidget);
        file->addAction(widgetAction);
        sub = file->addMenu(QStringLiteral("最近"));
        recent = sub->addAction(QStringLiteral("a.db"));
        for (QWidget *menu : {static_cast<QWidget *>(file), static_cast<QWidget *>(sub)})
            menu->setFont(font); // popups are windows: they do not take the form's font
    }

    // One item painted into a fresh white picture.
    QImage paint(const TVornMenuController &c, const QAction *item, unsigned state,
                 const QWidget *menu, QSize size = QSize(160, 22))
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        c.PaintMenuItem(item, p, QRect(QPoint(0, 0), size), state, menu);
        return img;
    }

    QWidget form;
    QMenuBar *bar = nullptr;
    QMenu *file = nullptr;
    QMenu *sub = nullptr;
    QAction *open = nullptr, *separator = nullptr, *toolbar = nullptr, *radio = nullptr,
            *off = nullptr, *recent = nullptr;
    QWidgetAction *widgetAction = nullptr;
};

TEST_F(MenuTest, HooksTheOwnersMenusAndFollowsTheirItems)
{
    QStyle *own = file->style();
    auto *controller = new TVornMenuController(&form);
    EXPECT_TRUE(controller->IsSetUp(bar));
    EXPECT_TRUE(controller->IsSetUp(file));
    EXPECT_TRUE(controller->IsSetUp(sub));
    EXPECT_NE(file->style(), own);
    for (QAction *a : {open, separator, toolbar, radio, off, recent, file->menuAction()})
        EXPECT_TRUE(controller->IsHooked(a)) << a->text().toStdString();
    EXPECT_FALSE(controller->IsHooked(widgetAction)); // it draws itself

    // Heights come from the controller: 22, or 3 for a separator.
    EXPECT_EQ(file->actionGeometry(open).height(), 22);
    EXPECT_EQ(file->actionGeometry(separator).height(), 3);
    EXPECT_EQ(bar->actionGeometry(file->menuAction()).height(), 22);

    // Items added later are hooked, removed or destroyed ones let go.
    QAction *later = file->addAction(QStringLiteral("以后"));
    EXPECT_TRUE(controller->IsHooked(later));
    QMenu *laterMenu = file->addMenu(QStringLiteral("更多"));
    laterMenu->addAction(QStringLiteral("b"));
    EXPECT_TRUE(controller->IsSetUp(laterMenu));
    EXPECT_TRUE(controller->IsHooked(laterMenu->actions().value(0)));
    file->removeAction(later);
    EXPECT_FALSE(controller->IsHooked(later));
    const int hooked = controller->HookedCount();
    delete toolbar;
    EXPECT_EQ(controller->HookedCount(), hooked - 1);
    controller->CleanupMenuItem(open);
    EXPECT_FALSE(controller->IsHooked(open));
    controller->SetupMenuItem(open);
    EXPECT_TRUE(controller->IsHooked(open));
    controller->CleanupMenuItems();
    EXPECT_EQ(controller->HookedCount(), 0);
    controller->SetupMenuItems();
    EXPECT_TRUE(controller->IsHooked(open));

    // Popup items are 31 pixels wider than the menu's own measure.
    const int wide = file->sizeHint().width();
    delete controller;
    EXPECT_EQ(file->style(), own);
    EXPECT_EQ(file->sizeHint().width() + 31, wide);
    file->grab(); // paints with the menu's own look again
}

TEST_F(MenuTest, MeasureTable)
{
    TVornMenuController c(&form);
    qelv::veltra::TCustomImageList images;
    const struct
    {
        QAction *item;
        QWidget *menu;
        bool withImages;
        int width, height;
    } cases[] = {
        {open, file, false, 131, 22},
        {separator, file, false, 131, 3},
        {open, file, true, 100, 22},
        {file->menuAction(), bar, false, 100, 22},
        {recent, sub, false, 131, 22},
        {recent, sub, true, 100, 22}, // the list of the menu it opens from
    };
    for (const auto &k : cases) {
        TVornMenuController::SetMenuImages(file, k.withImages ? &images : nullptr);
        int w = 100, h = 0;
        c.MeasureMenuItem(k.item, k.menu, w, h);
        EXPECT_EQ(w, k.width) << k.item->text().toStdString();
        EXPECT_EQ(h, k.height) << k.item->text().toStdString();
    }
}

TEST_F(MenuTest, ItemsOfTheSameTextMeasureEachAsItself)
{
    // Two items of one text, one of them let go: each keeps its own measure, either way round.
    QAction *first = file->addAction(QStringLiteral("同名"));
    file->addAction(QStringLiteral("中间"));
    QAction *second = file->addAction(QStringLiteral("同名"));
    QFont large = file->font();
    large.setPixelSize(24); // the menu's own measure is then taller than the controller's 22
    file->setFont(large);
    TVornMenuController c(&form);
    const int own = [&] {
        QMenu plain;
        plain.setFont(large);
        return plain.actionGeometry(plain.addAction(QStringLiteral("同名"))).height();
    }();
    ASSERT_GT(own, 22);
    for (QAction *letGo : {first, second}) {
        c.SetupMenuItems();
        c.CleanupMenuItem(letGo);
        for (QAction *item : {first, second})
            EXPECT_EQ(file->actionGeometry(item).height(), item == letGo ? own : 22)
                << (item == first ? "first" : "second") << " with "
                << (letGo == first ? "first" : "second") << " let go";
    }
}

TEST_F(MenuTest, ColourRules)
{
    TVornMenuController c(&form);
    const TColor base = DarkerColor(clBtnFace, 20);
    TVornMenuController::Colors k = c.MenuColors();
    EXPECT_EQ(k.frame, DarkerColor(clHighlight, 30));
    EXPECT_EQ(k.start, LighterColor(base, 20));
    EXPECT_EQ(k.stop, DarkerColor(base, 20));

    c.SetGradientColorDefault(false);
    c.SetGradientColorStart(RGB(250, 240, 200));
    c.SetGradientColorStop(RGB(150, 100, 50));
    c.SetFrameColor(RGB(0, 0, 120));
    k = c.MenuColors();
    EXPECT_EQ(k.frame, RGB(0, 0, 120));
    EXPECT_EQ(k.start, RGB(250, 240, 200));
    EXPECT_EQ(k.stop, RGB(150, 100, 50));

    // Active themes win over the own colours while ThemeAware is set.
    const auto saved = TVornMenuController::ThemesActive;
    TVornMenuController::ThemesActive = [] { return true; };
    k = c.MenuColors();
    const TColor stop = ComplementaryColor(clHighlight, 180);
    EXPECT_EQ(k.frame, DarkerColor(clHighlight, 30));
    EXPECT_EQ(k.stop, stop);
    EXPECT_EQ(k.start, LighterColor(stop, 40));
    c.SetThemeAware(false);
    EXPECT_EQ(c.MenuColors().frame, RGB(0, 0, 120));
    TVornMenuController::ThemesActive = saved;

    // The highlight uses them: frame on the item's edge, gradient from start at the top to
    // stop at the bottom inside.
    const QImage img = paint(c, open, odSelected, file);
    EXPECT_EQ(px(img, 0, 0), RGB(0, 0, 120));
    EXPECT_EQ(px(img, 159, 21), RGB(0, 0, 120));
    EXPECT_EQ(px(img, 150, 1), RGB(250, 240, 200));
    EXPECT_TRUE(near(px(img, 150, 20), RGB(150, 100, 50)));
}

TEST_F(MenuTest, PopupItemPixels)
{
    TVornMenuController c(&form);
    const TVornMenuController::Colors k = c.MenuColors();

    // Plain item: the column shades from white at the left to the button face at the right,
    // the text area is white.
    QImage img = paint(c, open, 0, file);
    EXPECT_EQ(px(img, 0, 11), rgb(clWhite));
    EXPECT_TRUE(near(px(img, 23, 11), clBtnFace));
    EXPECT_FALSE(near(px(img, 12, 11), clWhite, 2));
    EXPECT_EQ(px(img, 26, 2), rgb(clWhite));
    // The default item's text is black and starts 6 pixels into the text area; its shortcut
    // ends 10 pixels before the right edge.
    EXPECT_EQ(count(img, QRect(24, 0, 6, 22), clBlack), 0);
    EXPECT_GT(count(img, QRect(30, 0, 40, 22), clBlack), 0);
    EXPECT_EQ(count(img, QRect(150, 0, 10, 22), clBlack), 0);
    EXPECT_GT(count(img, QRect(140, 0, 10, 22), clBlack), 0);

    // A disabled item writes grey and is not highlighted.
    img = paint(c, off, odSelected | odDisabled, file);
    EXPECT_GT(count(img, QRect(30, 0, 60, 22), clGrayText), 0);
    EXPECT_EQ(count(img, QRect(30, 0, 60, 22), clBlack), 0);
    EXPECT_EQ(px(img, 0, 0), rgb(clWhite));

    // A separator is 3 pixels high and only its line.
    img = paint(c, separator, 0, file, QSize(160, 3));
    EXPECT_EQ(px(img, 30, 1), rgb(clBtnShadow));
    EXPECT_EQ(px(img, 159, 1), rgb(clBtnShadow));
    EXPECT_EQ(px(img, 29, 1), rgb(clWhite));
    EXPECT_EQ(px(img, 30, 0), rgb(clWhite));

    // Checked: a framed column with the check glyph; a radio item gets the bullet.
    const QRect column(0, 0, 24, 22);
    img = paint(c, toolbar, 0, file);
    EXPECT_EQ(px(img, 1, 1), k.frame);
    EXPECT_EQ(px(img, 20, 20), k.frame);
    EXPECT_GT(count(img, column, clBtnText), 8);
    const QImage bullet = paint(c, radio, 0, file);
    EXPECT_GT(count(bullet, column, clBtnText), 8);
    EXPECT_NE(bullet.copy(column), img.copy(column));
    img = paint(c, toolbar, odSelected, file);
    EXPECT_EQ(px(img, 2, 2), DarkerColor(k.stop, 40)); // the selected form is solid
    EXPECT_GT(count(img, column, clBtnText), 8);

    // Images: drawn at (3, 3) from the menu's list; an index beyond the list draws nothing; a
    // checked item with an image index shows the framed column without the glyph.
    qelv::veltra::TCustomImageList images(16, 16);
    QPixmap red(16, 16);
    red.fill(QColor(255, 0, 0));
    images.Add(red);
    TVornMenuController::SetMenuImages(file, &images);
    TVornMenuController::SetImageIndex(open, 0);
    img = paint(c, open, 0, file);
    EXPECT_EQ(px(img, 3, 3), RGB(255, 0, 0));
    EXPECT_EQ(px(img, 18, 18), RGB(255, 0, 0));
    EXPECT_NE(px(img, 19, 19), RGB(255, 0, 0));
    open->setEnabled(false);
    EXPECT_NE(px(paint(c, open, 0, file), 8, 8), RGB(255, 0, 0)); // greyed
    open->setEnabled(true);
    TVornMenuController::SetImageIndex(open, 5);
    EXPECT_EQ(count(paint(c, open, 0, file), column, RGB(255, 0, 0)), 0);
    TVornMenuController::SetImageIndex(toolbar, 5);
    img = paint(c, toolbar, 0, file);
    EXPECT_EQ(px(img, 1, 1), k.frame);
    EXPECT_EQ(count(img, column, clBtnText), 0);
    EXPECT_EQ(count(img, column, RGB(255, 0, 0)), 0);
}

TEST_F(MenuTest, MenuBarItemPixels)
{
    TVornMenuController c(&form);
    const TVornMenuController::Colors k = c.MenuColors();
    QImage img = paint(c, file->menuAction(), 0, bar, QSize(60, 22));
    EXPECT_EQ(px(img, 0, 0), rgb(clBtnFace));
    EXPECT_GT(count(img, QRect(0, 0, 60, 22), clBlack), 0);
    img = paint(c, file->menuAction(), odHotLight, bar, QSize(60, 22));
    EXPECT_EQ(px(img, 0, 0), rgb(clWhite)); // the highlight is inset by one
    EXPECT_EQ(px(img, 1, 1), k.frame);
    EXPECT_EQ(px(img, 58, 20), k.frame);
    EXPECT_EQ(px(img, 2, 2), k.start);
    EXPECT_TRUE(near(px(img, 2, 19), k.stop));
    img = paint(c, file->menuAction(), odInactive, bar, QSize(60, 22));
    EXPECT_GT(count(img, QRect(0, 0, 60, 22), clGrayText), 0);
    EXPECT_EQ(count(img, QRect(0, 0, 60, 22), clBlack), 0);
}

// A menu bar too narrow for its menus moves them to its extension menu while it measures
// itself; the controller follows without measuring it again from inside.
TEST_F(MenuTest, NarrowMenuBarKeepsItsMenusInItsExtension)
{
    for (const char *name : {"编辑(&E)", "查看(&V)", "帮助(&H)"})
        bar->addMenu(QString::fromUtf8(name))->addAction(QStringLiteral("项"));
    TVornMenuController c(&form);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    bar->setGeometry(0, 0, 60, 22);
    QApplication::processEvents();
    bar->setGeometry(0, 0, 400, 22);
    QApplication::processEvents();
    EXPECT_TRUE(c.IsHooked(file->menuAction()));
    EXPECT_EQ(bar->actionGeometry(file->menuAction()).height(), 22);
}

// Under a style sheet the menus draw through the sheet's wrapper around the controller's style;
// once the controller is gone they draw with their own look, nothing left pointing at it.
TEST_F(MenuTest, MenusUnderAStyleSheetLetTheControllerGo)
{
    form.setStyleSheet(QStringLiteral("QWidget#frame { border: 1px solid gray; }"));
    auto *controller = new TVornMenuController(&form);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(controller->IsSetUp(bar));
    EXPECT_EQ(bar->actionGeometry(file->menuAction()).height(), 22);
    delete controller;
    bar->grab();
    file->grab();
    QWidget child(&form); // the form's children change: the menu bar looks at them
    child.show();
    EXPECT_NE(bar->actionGeometry(file->menuAction()).height(), 0);
}

TEST_F(MenuTest, ShownMenusPaintThroughTheController)
{
    TVornMenuController c(&form);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    file->popup(form.mapToGlobal(QPoint(0, 30)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    file->setActiveAction(open);
    const QImage shot = file->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect r = file->actionGeometry(open);
    EXPECT_EQ(px(shot, r.left(), r.top()), c.MenuColors().frame);
    const QRect sep = file->actionGeometry(separator);
    EXPECT_EQ(px(shot, sep.left() + 40, sep.top() + 1), rgb(clBtnShadow));
    const QImage barShot = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    file->hide();

    const QString dir = qelv::framewell::test::outputPath(QStringLiteral("menu-controller.png"));
    QImage sheet(shot.width() + barShot.width() + 24,
                 std::max(shot.height(), barShot.height()) + 16, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    p.drawImage(8, 8, barShot);
    p.drawImage(barShot.width() + 16, 8, shot);
    p.end();
    EXPECT_TRUE(sheet.save(dir));
}

} // namespace
