#include "shellapp.h"

#include "bridge.h"

#include "qelv/core/guard.h"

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

} // namespace qelv::shell
