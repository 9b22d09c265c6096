// A sub-application view module for the tests. Its answers come from the environment like those
// of ShellTestMod (prefix SHELLTEST_VIEW_); ShowFrmView docks a labelled form into the view form.
// Calls are appended to the file named by SHELLTEST_LOG as "view:<export>".

#include "qelv/platform/moduleabi.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

QPointer<QWidget> g_form;

void record(const char *name)
{
    const char *log = std::getenv("SHELLTEST_LOG");
    if (!log || !*log)
        return;
    if (FILE *f = std::fopen(log, "a")) {
        std::fprintf(f, "view:%s\n", name);
        std::fclose(f);
    }
}

int answer(const char *name, char **buffer)
{
    record(name);
    std::string key = std::string("SHELLTEST_VIEW_") + name;
    const char *v = std::getenv(key.c_str());
    std::string rule = v ? v : "";
    if (rule == "throw")
        throw std::runtime_error(std::string(name) + " failed inside");
    if (rule.rfind("false", 0) == 0) {
        if (rule.size() > 6 && buffer && *buffer) {
            std::string t = "ResultMsgStr=" + rule.substr(6);
            std::strncpy(*buffer, t.c_str(), 499);
        }
        return 0;
    }
    return 1;
}

} // namespace

QELV_MODULE_EXPORT int InitSubApp(void *, char **buffer)
{
    return answer("InitSubApp", buffer);
}

QELV_MODULE_EXPORT int ShowFrmView(void *, void *viewForm, char **buffer)
{
    int ok = answer("ShowFrmView", buffer);
    if (!ok)
        return 0;
    auto *parent = static_cast<QWidget *>(viewForm);
    if (!g_form && parent) {
        g_form = new QWidget(parent);
        g_form->setObjectName("TestMainPage");
        g_form->setProperty("qelvForm", true);
        auto *layout = new QVBoxLayout(g_form);
        layout->addWidget(new QLabel("test view", g_form));
        if (parent->layout())
            parent->layout()->addWidget(g_form);
    }
    if (g_form)
        g_form->show();
    return 1;
}

QELV_MODULE_EXPORT int FreeDLLProc(void *, char **buffer)
{
    return answer("FreeDLLProc", buffer);
}
