#pragma once

// The journey's operator: a demo folder, DeskMain's start-up in this process, and the clicks,
// keys and answers of an operator on the real windows (offscreen).

#include "startup.h"

#include "qelv/core/globalunit.h"
#include "qelv/testsupport/uiscript.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractItemView;
class QTableView;
class QTreeWidget;

namespace qelv::veltra {
class TModalSpeedButton;
}
namespace qelv::conduit {
class Connection;
struct ConnectParams;
}

namespace journey {

// The message boxes of the system answered with their left button, their texts kept; the
// exchange's result windows closed, their texts kept too.
class MessageAnswers
{
public:
    MessageAnswers();
    ~MessageAnswers();
    std::vector<std::string> texts;
    std::vector<std::string> results;
    // The texts since the last call.
    std::vector<std::string> take();
    std::vector<std::string> takeResults();
    // Waits until a result window has shown and was closed; its text.
    std::string nextResult(int ms = 60000);
    // Answers the next boxes with the right button (No) instead.
    int declines = 0;
    // Answers the next boxes with the centre button (of three) instead.
    int centres = 0;
    // Runs with the dialog before it is answered (a picture of it, say).
    std::function<void(QDialog *)> beforeAnswer;
    // Runs while a result window shows, before it is closed (it may wait for events).
    std::function<void()> whileResultShows;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Waits (processing events) until condition holds; false after ms.
bool waitFor(const std::function<bool()> &condition, int ms = 20000);

// The visible top-level window (or modal dialog) with that object name.
QWidget *window(const QString &objectName);

using qelv::tolvar::test::onDialog;
using qelv::tolvar::test::typeText;

// Left click at the middle of a widget (an item view's cell: pass its viewport and rect).
void click(QWidget *w);
void click(QAbstractItemView *view, int row, int column);
// Types text into a cell of an item view and commits it with Return.
void typeInto(QAbstractItemView *view, int row, int column, const QString &text);
// Opens the list a cell of an item view offers and clicks the entry that begins with entry;
// the entries offered.
QStringList pickIn(QAbstractItemView *view, int row, int column, const QString &entry);

// In the taxpayer picker: unticks everyone with its box, then ticks the person the find box
// finds for each text (typed, then Return).
void pickPeople(QDialog *picker, const QStringList &finds);
// How many people the taxpayer picker offers.
int offeredPeople(QDialog *picker);

// One list row as its texts joined by "|".
QStringList rowTexts(QTreeWidget *list);

// A picture button of a page by name; null when there is none.
qelv::veltra::TModalSpeedButton *button(QWidget *in, const char *name);
// The column of an item view with that header; -1 when none.
int column(QTableView *view, const QString &caption);
// "yyyy年mm月".
QString monthText(const std::string &ym);
// pdftotext's text of a PDF file.
std::string pdfText(const QString &pdf);
// A word of a PDF file as pdftotext finds it: its page (from 1), its box in points from the
// page's top left, its text, and the size of its page in points.
struct PdfWord
{
    int page = 0;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    QString text;
    double pageWidth = 0, pageHeight = 0;
};
std::vector<PdfWord> pdfWords(const QString &pdf);

class Desk
{
public:
    // A demo folder for a bureau test server on port (1: none answers), its withholding
    // database an SQLite file, or on the MariaDB server database of server when given.
    explicit Desk(int bureauPort, const qelv::conduit::ConnectParams *server = nullptr);
    ~Desk();

    // Logs in through the login window, chooses the company of that place in the list (the
    // first by default), and waits for the start page of the shell's own entry.
    void logIn(int company = 0);
    // Answers the next login window as the demo operator, and the company window after it;
    // shown runs as the login window shows.
    static void answerLogin(int company = 0, std::function<void()> shown = {});
    // Answers the next company window with the company of that place in the list; shown runs as
    // it shows.
    static void answerCompany(int company, std::function<void()> shown = {});
    // Opens the withholding group of the bar (its start-up exchange and first-use question
    // answered by the message answers) and returns its main page.
    QWidget *enterWithholding();
    // Clicks the caption of the bar's group of that sub-application.
    void clickGroup(const std::string &code);
    // Clicks the node of the withholding function tree that runs code.
    void clickTree(const std::string &code);
    // The captions of the withholding function tree's nodes, each parent before its children.
    std::vector<std::string> treeCaptions();
    // The open business page with that object name (a tab), waited for.
    QWidget *page(const QString &objectName);

    // With QELV_JOURNEY_SHOTS naming a folder: saves the main window, with the window open on
    // top of it, there as name.png.
    void shot(const QString &name) const;

    // The withholding database of the folder, on a connection of the test's own.
    std::shared_ptr<qelv::conduit::Connection> database() const;

    const std::string &appFolder() const { return m_app; }
    qelv::shell::Tfrm_MainFrame *mainFrame() const { return m_start ? m_start->mainFrame() : nullptr; }
    std::string log() const;

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_runtime;
    std::string m_app;
    std::unique_ptr<qelv::conduit::ConnectParams> m_server;
    std::unique_ptr<qelv::shell::StartUp> m_start;
};

// The demo folder without a bureau, logged in, with the withholding sub-application entered.
class WithholdingJourney : public ::testing::Test
{
protected:
    void SetUp() override;

    // The answers outlive the desk: a page left with unsaved rows by a failure asks as it goes.
    std::unique_ptr<MessageAnswers> answers;
    std::unique_ptr<Desk> desk;
    QWidget *mainPage = nullptr;
    const std::string ym = qelv::GetCurrentAccountantYM();
};

} // namespace journey
