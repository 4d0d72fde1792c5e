// The peer of the version benchmark: a bare Qt core application that prints
// one line and ends, the least a Qt program answering --version does.
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::printf("Tovrik 0.0.0\n");
  return 0;
}
