// A window with a host panel for the notice widgets, on the fixed measurer
// and the offscreen platform, and where their pictures are kept.
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>
#include <string>

#include "platform/QtApp.h"
#include "platform/tkMeasure.h"
#include "support/Artefacts.h"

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
  w.grab().toImage().save(QString::fromStdString(ArtefactsDir() + "/" + name + ".png"));
}
