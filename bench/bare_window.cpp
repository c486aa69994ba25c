// The anchor of the client's start-up figures: a bare Qt widgets window, shown at once, with nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("bare window");
    window.resize(314, 439);  // the login window's size
    window.show();
    return app.exec();
}
