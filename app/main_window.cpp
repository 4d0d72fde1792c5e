// The window program's block: the application, its language, its title and
// scaling, then the main window and the message loop. The program's front
// (main.cpp) answers --version and starts this one for everything else.
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/zdwMain.h"
#include "app/zdwStrings.h"
#include "base/pasFormat.h"
#include "base/pasResource.h"
#include "platform/tkApplication.h"
#include "platform/tkScale.h"

namespace {

// The translation: the language the command line names, else the system's.
void PickTranslation(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::string language = pas::LanguageFromArguments(args);
  if (language.empty()) language = pas::SystemLanguage();
  const std::string folder = QCoreApplication::applicationDirPath().toStdString() + "/languages";
  if (pas::LoadTranslationForLanguage(folder, "tovrik", language).empty())
    pas::LoadTranslationForLanguage("languages", "tovrik", language);
}

// A termination request (SIGTERM, as a session's end or a test sends it)
// closes the window as its close box would, by the same close rule, so
// window.ini is written and a running step is not cut off. The signal
// handler only writes a byte; the message loop does the rest.
int gTermPipe[2] = {-1, -1};

void OnTerm(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gTermPipe[1], &byte, 1);
}

std::unique_ptr<QSocketNotifier> CloseOnTerm(QWidget& window) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gTermPipe) != 0) return nullptr;
  auto notifier = std::make_unique<QSocketNotifier>(gTermPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [&window] {
    char byte = 0;
    [[maybe_unused]] const ssize_t n = ::read(gTermPipe[0], &byte, 1);
    window.close();
  });
  struct sigaction action {};
  action.sa_handler = OnTerm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  return notifier;
}

// Qt cannot carry an exception through its event loop: one that leaves a
// handler would end the program. Every handler's edge is here, so a fault
// no handler foresaw is written to the log and the window goes on.
class TZdwApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      Unhandled(e.what());
    } catch (...) {
      Unhandled("unknown fault");
    }
    return false;
  }

 private:
  static void Unhandled(const char* what) {
    if (auto* form = dynamic_cast<TZdwMainForm*>(tk::MainForm()))
      form->AddLogAs(lkError, pas::format(pas::LoadResString(rswErrorLine), {std::string(what)}));
    else
      std::fprintf(stderr, "%s\n", what);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  TZdwApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tovrik"));
  QApplication::setApplicationDisplayName(QStringLiteral("Tovrik"));
  PickTranslation(argc, argv);
  tk::SetFontPixelsPerInch(static_cast<int32_t>(
      QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInch()
                                       : 96));
  SubstituteMissingFaces();

  auto form = std::make_unique<TZdwMainForm>();
  tk::SetMainForm(form.get());
  form->UseSendLogDialog();
  const auto closer = CloseOnTerm(*form);
  form->show();
  const int result = app.exec();
  tk::SetMainForm(nullptr);
  form.reset();
  return result;
}
