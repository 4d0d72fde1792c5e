// The peers of the start-up benchmark: a Qt program that shows one empty
// window and says so on standard error once the window has painted, then
// waits to be ended, as the program does. Built a second time with
// TVK_PEER_LINE, the window draws that one line of text in the application's
// font: an empty window never asks for a font, so it never pays for the font
// system's set-up (under fontconfig, reading all its configuration files),
// for loading a face or for shaping a line, which any window showing text does.
#include <QApplication>
#include <QEvent>
#include <QWidget>
#ifdef TVK_PEER_LINE
#include <QPainter>
#endif

#include <cstdio>

namespace {

class EmptyWindow : public QWidget {
 protected:
#ifdef TVK_PEER_LINE
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawText(16, 32, QStringLiteral(TVK_PEER_LINE));
  }
#endif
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
