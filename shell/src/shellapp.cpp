#include "shellapp.h"

#include "bridge.h"

#include "qelv/core/guard.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qelv::shell {

bool ShellApplication::notify(QObject *receiver, QEvent *event)
{
    return deliverLogged([&] { return QApplication::notify(receiver, event); });
}

bool ShellApplication::deliverLogged(const std::function<bool()> &deliver)
{
    // The last edge before Qt's event loop: the exception is logged here with its own text, and
    // a log that fails in turn is reported through the guard.
    const auto log = [](const std::string &text) {
        guarded(
            "ShellApplication::notify", [&] { fnd::logError(text); }, NoticeKind::Logged);
    };
    try {
        return deliver();
    } catch (const std::exception &e) {
        log(std::string("未处理的异常：") + e.what());
    } catch (...) {
        log("未处理的异常");
    }
    return false;
}

bool installQtTranslations(QCoreApplication &app)
{
    auto *translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace qelv::shell
