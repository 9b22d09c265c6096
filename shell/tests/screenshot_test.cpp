// The main window as an operator sees it after entering a sub-application, saved as
// "deskmain-mainwindow.png" in the build folder.
#include "appfixture.h"
#include "container.h"
#include "hostedform.h"
#include "mainframe.h"
#include "registry.h"

#include "qelv/framewell/virtualtree.h"
#include "qelv/keystone/framemessages.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/keystone/sysconfig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

using namespace qelv;
using namespace qelv::shell;

// Builds two sub-applications with grouped menus, enters the second one, docks two forms as tabs
// (one of them with help), and saves a picture of the frame at a fixed desktop size.
TEST(Screenshot, MainWindowWithBarTreeTabsHelpAndStatus)
{
    shelltest::AppFolder app;
    // Builds one menu position; in the menus below, parent "00-00-00-00" marks the top level, and
    // each NONFUNCTION code is a group that holds function entries.
    auto menu = [](const std::string &code, const std::string &name, const std::string &parent) {
        return "<POSTTION><CODE>" + code + "</CODE><DISPLAYNAME>" + name +
               "</DISPLAYNAME><PARENT>" + parent + "</PARENT></POSTTION>";
    };
    shelltest::SubAppSpec base{"01", "P01", "系统管理", "",
                               shelltest::moduleXml("VIEW", "View01.dll")};
    base.functionsXml = shelltest::functionXml("01-01", "操作员管理") +
                        shelltest::functionXml("01-02", "修改密码") +
                        shelltest::functionXml("01-03", "数据备份");
    base.menusXml = menu("NONFUNCTION-01", "系统维护", "00-00-00-00") +
                    menu("01-01", "操作员管理", "NONFUNCTION-01") +
                    menu("01-02", "修改密码", "NONFUNCTION-01") +
                    menu("01-03", "数据备份", "00-00-00-00");
    shelltest::SubAppSpec sub{"02", "P02", "扣缴申报", "A/",
                              shelltest::moduleXml("VIEW", "View02.dll")};
    sub.functionsXml = shelltest::functionXml("02-01", "人员信息采集") +
                       shelltest::functionXml("02-02", "正常工资薪金") +
                       shelltest::functionXml("02-03", "申报表报送") +
                       shelltest::functionXml("02-04", "反馈信息获取");
    sub.menusXml = menu("NONFUNCTION-02A", "基础信息", "00-00-00-00") +
                   menu("02-01", "人员信息采集", "NONFUNCTION-02A") +
                   menu("NONFUNCTION-02B", "申报", "00-00-00-00") +
                   menu("02-02", "正常工资薪金", "NONFUNCTION-02B") +
                   menu("02-03", "申报表报送", "NONFUNCTION-02B") +
                   menu("02-04", "反馈信息获取", "NONFUNCTION-02B");
    app.addSubApp(base);
    app.addSubApp(sub);
    // The second sub-application's root A/ must exist before its module is copied into it.
    std::filesystem::create_directories(app.path() + "A");
    // Both VIEW modules are the same test library, copied under the lib-prefixed .so names that
    // View01.dll and View02.dll map to: the first into the folder root, because the base has an
    // empty root, and the second into A/.
    std::filesystem::copy_file(shelltest::binDir() + "/libShellTestView.so",
                               app.path() + "libView01.so");
    std::filesystem::copy_file(shelltest::binDir() + "/libShellTestView.so",
                               app.path() + "A/libView02.so");
    // The help page that the second tab shows through the name "gz.html", placed under the
    // sub-application's root.
    shelltest::writeFile(
        app.path() + "A/help/help_gz.html",
        "<html><body><b>正常工资薪金所得</b>：填写本月支付的工资薪金，保存后在“申报表报送”中报送。</body></html>");

    auto c = std::make_unique<TAppContainer>();
    std::string message;
    // If the load is refused, the shell log DeskMain.log is added to the failure output.
    ASSERT_TRUE(LoadSubAppRegistry(message))
        << message << shelltest::readFile(app.path() + "DeskMain.log");
    state::setMainFrameInfo(state::findSubApp("01"));
    // "SysCofig" is the section name as the configuration uses it; both this and ShowHelpInfo are
    // cleared at the end so later tests in the same process do not inherit them.
    keystone::SetSysConfigParam("SysCofig", "MultiTab", "1");
    for (auto [key, text] : {std::pair{"CompanyStatusPromt", "当前企业："},
                             {"OperatorStatusPromt", "操作员："},
                             {"TodayStatusPromt", "当前日期："},
                             {"NetStatusPromt", "网络连接状态："}})
        keystone::SetSysConfigParam("StatusBar", key, text);
    keystone::SetUserConfigParam("RunParameter", "ShowHelpInfo", "1");
    state::companyInfoVO()->setStringParameter("QYSBH", "91110108MA00000001");
    state::companyInfoVO()->setStringParameter("QYMC", "北京示例科技有限公司");
    state::userInfoVO()->setStringParameter("CZY_DM", "admin");
    state::userInfoVO()->setStringParameter("CZY_MC", "系统管理员");

    // The frame is allocated with new and deleted only at the end, after the container has been
    // reset.
    auto *frame = new Tfrm_MainFrame;
    frame->resize(1280, 800);
    ASSERT_TRUE(c->BuildSubAppGroupBar(frame, false, message)) << message;
    ASSERT_TRUE(c->EnterSubApp("02", false, message)) << message;
    // Opens the second group of the bar, which is checked later as openGroup() == 1.
    frame->clickGroupCaption(1);
    frame->groupTree("02")->expandAll();

    // Two business forms as tabs, the second with a help page.
    for (auto [code, caption] : {std::pair{"02-01", "人员信息采集"}, {"02-02", "正常工资薪金"}}) {
        auto *form = new shelltest::HostedForm(frame->clientPanel(), code);
        form->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(form);
        auto *label = new QLabel(QStringLiteral("%1（业务窗口）").arg(QString::fromUtf8(caption)),
                                 form);
        QFont f = label->font();
        f.setPixelSize(18);
        label->setFont(f);
        layout->addWidget(label, 0, Qt::AlignCenter);
        // gsHelpHtml is set before each registerTab call; only the 02-02 tab passes "1", and that
        // is the tab with the help page.
        keystone::globalParam().gsHelpHtml = "gz.html";
        form->registerTab("!00!", std::string(code) == "02-02" ? "1" : "");
    }
    // The network flag is true only while the status bar is refreshed, so the picture shows a
    // connected state and the global is set back to false at once.
    keystone::globalParam().gbNetConnect = true;
    frame->RefreshStatusBar();
    keystone::globalParam().gbNetConnect = false;
    frame->show();
    // Several passes let the show, the layout and the maximizing take effect before they are
    // checked.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // Shown maximized on the (small) offscreen screen; the picture is taken at a desktop size.
    EXPECT_TRUE(frame->isMaximized());
    // Leaves the maximized state and fixes the geometry at 1280x800, so the saved image has the
    // size checked below whatever the offscreen screen's size.
    frame->setWindowState(Qt::WindowNoState);
    frame->setGeometry(0, 0, 1280, 800);
    frame->applyHelpState(true, "gz.html");
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    QImage shot = frame->grab().toImage();
    // The picture is written to the folder named by QELV_BINARY_DIR, which must be set.
    const char *out = std::getenv("QELV_BINARY_DIR");
    ASSERT_NE(out, nullptr);
    std::string file = std::string(out) + "/deskmain-mainwindow.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(file)));
    EXPECT_EQ(shot.size(), QSize(1280, 800));
    EXPECT_TRUE(frame->helpPaneVisible());
    // The count includes one tab beyond the two forms added in this test.
    EXPECT_EQ(frame->tabCount(), 3);
    EXPECT_EQ(frame->openGroup(), 1);

    // Teardown order: close the tabs, clear the configuration, reset the container, then delete
    // the frame.
    frame->tabs()->closeAll();
    keystone::SetSysConfigParam("SysCofig", "MultiTab", "");
    keystone::SetUserConfigParam("RunParameter", "ShowHelpInfo", "");
    c.reset();
    delete frame;
}
