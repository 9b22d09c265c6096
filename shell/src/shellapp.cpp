#include "shellapp.h"

#include "bridge.h"

namespace qelv::shell {

bool ShellApplication::notify(QObject *receiver, QEvent *event)
{
    return deliverLogged([&] { return QApplication::notify(receiver, event); });
}

bool ShellApplication::deliverLogged(const std::function<bool()> &deliver)
{
    try {
        return deliver();
    } catch (const std::exception &e) {
        try {
            fnd::logError(std::string("未处理的异常：") + e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            fnd::logError("未处理的异常");
        } catch (...) {
        }
    }
    return false;
}

} // namespace qelv::shell
