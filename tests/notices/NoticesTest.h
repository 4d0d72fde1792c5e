// A window with a host panel for the notice widgets, on the fixed measurer
// and the offscreen platform, and where their pictures are kept.
#pragma once

#include <QDir>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/QtApp.h"
#include "platform/tkMeasure.h"

struct NoticeWindow {
  NoticeWindow(int width = 600, int height = 300) {
    TestGuiApp();
    form = std::make_unique<QWidget>();
    form->resize(width, height);
    host = new QWidget(form.get());
    host->setObjectName("host");
    host->setGeometry(10, 20, width - 20, height - 40);
    host->setFocusPolicy(Qt::StrongFocus);
    form->show();
  }
  std::unique_ptr<QWidget> form;
  QWidget* host;
  tk::FixedMeasurer measurer;
};

inline void SaveArtefact(QWidget& w, const std::string& name) {
  const char* dir = std::getenv("TVK_ARTEFACTS_DIR");
  const QString folder = dir && *dir ? QString(dir) : QString(TVK_BINARY_DIR "/artefacts");
  QDir().mkpath(folder);
  w.grab().toImage().save(folder + "/" + QString::fromStdString(name) + ".png");
}
