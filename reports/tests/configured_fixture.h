#pragma once

// Shared pieces of the configured-report tests: the fixture files in a temporary folder with a
// fake printer and a database of withholding rows, reading PDF files back, and answering the
// next modal dialog.

#include "fake_printer.h"
#include "pressa_testsupport.h"

#include "qelv/conduit/database.h"
#include "qelv/pressa/data.h"
#include "qelv/pressa/reportsafecall.h"
#include "qelv/pressa/rvformpreview.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace qelv::pressa::test {

inline std::string source(const std::string &name)
{
    const char *d = std::getenv("QELV_SOURCE_DIR");
    return std::string(d ? d : ".") + "/reports/tests/data/" + name;
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

inline std::string pdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return p.readAllStandardOutput().toStdString();
}

inline double r3(double v)
{
    return std::round(v * 1000.0) / 1000.0;
}

// Runs f on the next modal dialog once it shows (not the status window of a run).
inline void onModal(std::function<void(QWidget *)> f)
{
    QTimer::singleShot(0, [f] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || dynamic_cast<TRvStatusForm *>(w)) {
            onModal(f);
            return;
        }
        f(w);
    });
}

// Runs f on the next modal dialog of class T once it shows; setting the returned flag stops the
// wait.
template<class T>
std::shared_ptr<bool> onModalOf(std::function<void(T &)> f,
                                std::shared_ptr<bool> stop = std::make_shared<bool>(false))
{
    QTimer::singleShot(0, [f, stop] {
        if (*stop)
            return;
        auto *w = dynamic_cast<T *>(QApplication::activeModalWidget());
        if (!w) {
            onModalOf<T>(f, stop);
            return;
        }
        f(*w);
    });
    return stop;
}

// A folder with the fixture files, a fake printer and a database of withholding rows.
class Fixture
{
public:
    explicit Fixture(int rows = 60)
        : printer(dir.path())
    {
        test::app();
        project = copy("project.rav");
        custom = copy("custom.xml");
        position = copy("position.xml");
        setup = (dir.path() + "/setup/print.ini").toStdString();
        conduit::ConnectParams cp;
        cp.dbType = "SQLITE";
        cp.path = (dir.path() + "/rows.db").toStdString();
        con = conduit::Connection::open(cp);
        con->execute("CREATE TABLE kj (xm TEXT, zzhm TEXT, sre NUMERIC, ynse NUMERIC, bz TEXT)");
        con->begin();
        auto ins = con->prepare("INSERT INTO kj VALUES (?, ?, ?, ?, ?)");
        for (int i = 1; i <= rows; ++i)
            ins.execute({"职工" + std::to_string(i), "1101011980010" + std::to_string(10000 + i),
                         Currency::fromRaw(80000000 + i * 10000),
                         Currency::fromRaw(1000000 + i * 100), std::string("备注")});
        con->commit();
        query = con->query("SELECT xm, zzhm, sre, ynse, bz FROM kj ORDER BY rowid");
        rowsSource = std::make_unique<QueryDataSource>(query);
    }

    std::string copy(const std::string &name)
    {
        const QString to = dir.path() + "/" + QString::fromStdString(name);
        QFile::copy(QString::fromStdString(source(name)), to);
        QFile(to).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return to.toStdString();
    }

    QTemporaryDir dir;
    test::FakePrinterScope printer;
    std::string project, custom, position, setup;
    std::shared_ptr<conduit::Connection> con;
    conduit::Query query;
    std::unique_ptr<QueryDataSource> rowsSource;
};

// The shipped monthly withholding report (project and configuration copied to a temporary
// folder) over a database of two wage lines.
class DemoReport
{
public:
    DemoReport()
    {
        test::app();
        const char *root = std::getenv("QELV_SOURCE_DIR");
        const QString from = QString::fromUtf8(root ? root : ".") + "/data/ZEDOV/Report/";
        for (const char *f : {"KJBG.rav", "KJBG.xml"})
            copied = QFile::copy(from + f, dir.path() + "/" + f) && copied;
        folder = dir.path().toStdString() + "/";
        project = folder + "KJBG.rav";
        config = folder + "KJBG.xml";
        setup = folder + "Print.ini";
        conduit::ConnectParams cp;
        cp.dbType = "SQLITE";
        cp.path = folder + "zedov.db";
        con = conduit::Connection::open(cp);
        con->execute("CREATE TABLE LINES (GH TEXT, XM TEXT, ZZHM TEXT, SDXMMC TEXT, SRE NUMERIC, "
                     "YNSSDE NUMERIC, YNSE NUMERIC, SJYNSE NUMERIC)");
        con->execute("INSERT INTO LINES VALUES ('1', '张伟', '110101198001010011', '正常工资薪金', "
                     "12000, 12000, 345, 345), ('2', '王芳', '110101198502020022', "
                     "'正常工资薪金', 9500, 9500, 120, 120)");
        rows = con->query("SELECT GH, XM, ZZHM, SDXMMC, SRE, YNSSDE, YNSE, SJYNSE FROM LINES");
        source = std::make_unique<QueryDataSource>(rows);
    }

    bool print(std::string &err, bool preview = false)
    {
        return PrintReport(project, config, setup, preview, false, nullptr, source.get(), &params,
                           err);
    }

    QTemporaryDir dir;
    bool copied = true;
    std::string folder, project, config, setup;
    std::shared_ptr<conduit::Connection> con;
    conduit::Query rows;
    std::unique_ptr<QueryDataSource> source;
    ParamList params{"kjywrmc=演示科技有限公司", "sdyf=2026年11月"};
};

inline QString writeConfig(const QString &folder, const QString &body)
{
    const QString path = folder + "/layout.xml";
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(body.toUtf8());
    return path;
}

} // namespace qelv::pressa::test
