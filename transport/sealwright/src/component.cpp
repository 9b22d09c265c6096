// The component face: CAImpl ("Sealwright.CAImpl") and ManagerImpl ("Sealwright.ManagerImpl").

#include "ca.h"

#include "qelv/sealwright/keyfiles.h"
#include "qelv/sealwright/sealwright.h"
#include <qelv/platform/components.h>

#include <exception>
#include <functional>

namespace qelv::sealwright {

namespace {

// The component's name in its texts.
constexpr const char *kServerName = "Sealwright.CA";

// Builds the message run gives when settings() is still empty, with kServerName and the method
// name inside the brackets; the before-Init test compares against this exact text.
std::string notInitialised(const char *method)
{
    return std::string("没有成功执行COM组件[") + kServerName + "]的Init初始化函数,函数" + method +
           "不进行处理!";
}

// Frames the what() text of an exception that run caught from settings() or from the operation
// itself.
std::string exceptionText(const std::string &what)
{
    return "系统调用出现异常[" + what + "],可能原因[VornCA提供的API调用出现异常]!";
}

// Each of its four-argument methods leaves the message in argument 2 and the success flag in
// argument 3. The operations work on the process-wide TCA state, so every CAImpl object shares one
// Init.
class CAImpl : public platform::DispatchObject
{
public:
    CAImpl()
    {
        // Init(parameter XML, out message, out success)
        addMethod("Init", 3, [](platform::Args &a) {
            // A malformed parameter XML makes TCA::init throw; the handler reports it with success
            // false rather than letting it reach the caller.
            try {
                TCA::instance().init(a[0].toString());
                a[1] = std::string("CA参数设置成功!");
                a[2] = true;
            } catch (const std::exception &e) {
                a[1] = std::string("系统调用出现异常[") + e.what() + "],可能原因[传入COM组件" +
                       kServerName + "的Init函数的参数非法]!";
                a[2] = false;
            }
            return Variant();
        });
        // EncryptFile(source file, package file, out message, out success)
        addMethod("EncryptFile", 4, [](platform::Args &a) {
            // The lambda holds a by reference, which stays valid because run calls it before it
            // returns.
            run(a, "EncryptFile", "加密成功!", "加密失败!错误为[",
                [&](const TCA::Settings &s, std::string &text) {
                    return protectFile(s, a[0].toString(), a[1].toString(), text);
                });
            return Variant();
        });
        // DecryptFile(package file, output file, out message, out success)
        addMethod("DecryptFile", 4, [](platform::Args &a) {
            run(a, "DecryptFile", "解密成功!", "解密失败!错误为[",
                [&](const TCA::Settings &s, std::string &text) {
                    return openPackage(s, a[0].toString(), a[1].toString(), text);
                });
            return Variant();
        });
        // ChangePassword(old password, new password, out message, out success); the password
        // Init stored stays as it was.
        addMethod("ChangePassword", 4, [](platform::Args &a) {
            // Uses only userKeyFile from the settings, so it still needs a successful Init. The
            // result is not written back into TCA, so later operations keep the password Init
            // stored.
            run(a, "ChangePassword", "口令修改成功!", "口令修改失败!错误为[",
                [&](const TCA::Settings &s, std::string &text) {
                    return ChangePassword(s.userKeyFile, a[0].toString(), a[1].toString(), text)
                               ? Outcome::Done
                               : Outcome::Failed;
                });
            return Variant();
        });
    }

private:
    using Operation = std::function<Outcome(const TCA::Settings &, std::string &)>;

    // Takes one copy of the settings and hands it to the operation, then writes both out-arguments
    // once at the end. Every failure path leaves success false.
    static void run(platform::Args &a, const char *method, const char *done, const char *failed,
                    const Operation &operation)
    {
        std::string message;
        bool success = false;
        try {
            // Empty until an Init has succeeded.
            const auto settings = TCA::instance().settings();
            std::string text;
            if (!settings) {
                message = notInitialised(method);
            } else {
                switch (operation(*settings, text)) {
                case Outcome::Done:
                    message = done;
                    success = true;
                    break;
                // The failed prefix opens a bracket and this closes it; for example, "加密失败!错误为["
                // plus the reason plus "]!".
                case Outcome::Failed: message = failed + text + "]!"; break;
                }
            }
        } catch (const std::exception &e) {
            // Replaces any text an operation had already set; success is still false here.
            message = exceptionText(e.what());
        }
        // Written after the try block, so the caller gets a message on every path.
        a[2] = message;
        a[3] = success;
    }
};

// GenerateKeyPair reads no TCA state, so it works without any Init. Its password and error go to
// arguments 2 and 3 and its flag to argument 4.
class ManagerImpl : public platform::DispatchObject
{
public:
    ManagerImpl()
    {
        // GenerateKeyPair(privateKeyFile, publicKeyFile, out keyPassword, out errorMsg,
        //                 out success)
        addMethod("GenerateKeyPair", 5, [](platform::Args &a) {
            std::string password, error;
            const bool ok = GenerateKeyPair(a[0].toString(), a[1].toString(), password, error);
            a[2] = password;
            a[3] = error;
            a[4] = ok;
            return Variant();
        });
    }
};

// Pairs each ProgID with a factory that returns a new object. The macro below hands this table to
// the platform registry.
const platform::ComponentClass kClasses[] = {
    {kCAProgId, "CAImpl Object",
     [] { return static_cast<platform::ComponentObject *>(new CAImpl); }},
    {kManagerProgId, "ManagerImpl Object",
     [] { return static_cast<platform::ComponentObject *>(new ManagerImpl); }},
};

} // namespace

} // namespace qelv::sealwright

QELV_COMPONENT_SERVER(qelv::sealwright::kClasses)
