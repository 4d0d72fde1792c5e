// The program block. Until the main window stands, the program answers
// --version (and --help) and otherwise says what it can do so far.
#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>

namespace {

QString versionText() {
  QFile file(QStringLiteral(":/version.txt"));
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
  return QString::fromUtf8(file.readAll()).trimmed();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Tovrik"));
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Tovrik %s\n", versionText().toUtf8().constData());
      return 0;
    }
  }
  std::printf("Tovrik %s\nUsage: tovrik --version\n", versionText().toUtf8().constData());
  return 0;
}
