// The reference: a bare Qt program that shows an empty main window and ends.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.resize(1024, 700);
    w.show();
    QCoreApplication::processEvents();
    return w.isVisible() ? 0 : 1;
}
