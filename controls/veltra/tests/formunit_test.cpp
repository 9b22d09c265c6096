/*
 * Tests two form utilities on plain Qt widgets. ClearCtrolBuf must empty line edits at any depth,
 * reset plain and editable combo boxes to their first item, leave spin boxes alone and accept a
 * null form. SetScreenScale is run on a form laid out for 800×600 with four screen sizes. For
 * each, the test checks the returned percentage, the form and child geometry, a grandchild's
 * width, and the fonts of children with and without their own font.
 */
#include "qelv/veltra/formunit.h"

#include "veltra_testsupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

using namespace qelv::veltra;

namespace {

class FormUnitTest : public qelv::veltra::test::WidgetTest
{};

TEST_F(FormUnitTest, ClearCtrolBufEmptiesEditsAndResetsComboBoxes)
{
    QWidget form;
    auto *panel = new QWidget(&form);
    // The edit sits inside a panel, so clearing must reach grandchildren of the form.
    auto *edit = new QLineEdit(QStringLiteral("1234"), panel);
    auto *combo = new QComboBox(&form);
    combo->addItems({QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")});
    combo->setCurrentIndex(2);
    auto *editable = new QComboBox(&form);
    editable->setEditable(true);
    editable->addItems({QStringLiteral("a"), QStringLiteral("b")});
    editable->setCurrentIndex(1);
    auto *spin = new QSpinBox(&form);
    spin->setValue(5);

    ClearCtrolBuf(&form);
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(editable->currentIndex(), 0);
    EXPECT_EQ(editable->currentText(), QStringLiteral("a"));
    EXPECT_EQ(spin->value(), 5);
    // A null form must simply return.
    ClearCtrolBuf(nullptr);
}

TEST_F(FormUnitTest, SetScreenScaleFitsAFormLaidOutFor800x600)
{
    struct Case
    {
        QSize screen;
        int scale;
        QSize form;
        QRect child;    // placed at (80, 60, 160, 30)
        int ownFont;    // a child with its own 9-point font
        int parentFont; // a child taking the form's 9-point font
    };
    // The scale is screen width × 100 / 800, and child geometry is multiplied by it with
    // truncation on both axes. At 1024 the x of 80 becomes 102 (102.4) and the y of 60 becomes 76
    // (76.8). At 1280 that y becomes 96, not 60 × 1024 / 600; the form itself takes the screen's
    // size.
    const Case cases[] = {
        {{800, 600}, 100, {800, 600}, {80, 60, 160, 30}, 9, 9},
        {{1024, 768}, 128, {1024, 768}, {102, 76, 204, 38}, 9, 7},
        {{640, 480}, 80, {640, 480}, {64, 48, 128, 24}, 9, 11},
        {{1280, 1024}, 160, {1280, 1024}, {128, 96, 256, 48}, 14, 9},
    };
    for (const Case &c : cases) {
        QWidget form;
        QFont nine = form.font();
        nine.setPointSize(9);
        form.setFont(nine);
        form.resize(800, 600);
        auto *own = new QWidget(&form);
        own->setGeometry(80, 60, 160, 30);
        own->setFont(nine);
        auto *inherits = new QWidget(&form);
        auto *nested = new QWidget(inherits);
        nested->setGeometry(10, 10, 100, 20);

        // scale is an out parameter, zeroed so the checked value must come from SetScreenScale.
        int scale = 0;
        SetScreenScale(&form, scale, c.screen);
        EXPECT_EQ(scale, c.scale) << c.screen.width();
        EXPECT_EQ(form.size(), c.form) << c.screen.width();
        EXPECT_EQ(own->geometry(), c.child) << c.screen.width();
        EXPECT_EQ(own->font().pointSize(), c.ownFont) << c.screen.width();
        EXPECT_EQ(inherits->font().pointSize(), c.parentFont) << c.screen.width();
        // A grandchild is scaled too, by the same screen-width ratio.
        EXPECT_EQ(nested->width(), 100 * c.screen.width() / 800) << c.screen.width();
    }
}

} // namespace
