// The peer of the start-up benchmark: a Qt program that shows one empty
// window and says so on standard error once the window has painted, then
// waits to be ended, as the program does.
#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>

namespace {

class EmptyWindow : public QWidget {
 protected:
  bool event(QEvent* e) override {
    const bool handled = QWidget::event(e);
    if (e->type() == QEvent::Paint && !painted_) {
      painted_ = true;
      std::fputs("painted\n", stderr);
      std::fflush(stderr);
    }
    return handled;
  }

 private:
  bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  EmptyWindow window;
  window.resize(900, 640);
  window.show();
  return app.exec();
}
