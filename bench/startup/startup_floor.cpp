// The floor of DeskMain's start-up: a Qt window with one CJK label, the login's key derivation on
// a worker while the window shows, the demo database opened for the operator's row; ends as soon
// as the window is shown and the password checked.
//   bench_startup_floor <application folder> <operator code> <password>
#include "qelv/loginform/password.h"

#include <sqlite3.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::cerr << "usage: bench_startup_floor <app folder> <operator code> <password>\n";
        return 2;
    }
    QApplication app(argc, argv);
    const std::string database = std::string(argv[1]) + "/Data/Main.db";
    const std::string code = argv[2];
    const std::string password = argv[3];

    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::cerr << "cannot open " << database << "\n";
        return 1;
    }
    std::string salt, hash;
    int rounds = 0;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT SALT, PWDHASH, ROUNDS FROM XT_CZY WHERE CZY_DM = ?", -1, &st,
                       nullptr);
    sqlite3_bind_text(st, 1, code.data(), static_cast<int>(code.size()), SQLITE_STATIC);
    if (sqlite3_step(st) == SQLITE_ROW) {
        salt = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        hash = reinterpret_cast<const char *>(sqlite3_column_text(st, 1));
        rounds = sqlite3_column_int(st, 2);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);

    bool matches = false;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        matches = qelv::loginform::passwordMatches(password, salt, rounds, hash);
        done.store(true, std::memory_order_release);
    });
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("扣缴个人所得税明细申报"), &window));
    window.resize(1024, 700);
    window.show();
    while (!done.load(std::memory_order_acquire)) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    worker.join();
    QCoreApplication::processEvents();
    return matches && window.isVisible() ? 0 : 1;
}
