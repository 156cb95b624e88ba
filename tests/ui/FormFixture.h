// Fixtures for the window tests: an image file in a private folder, a port list under the test's
// control, the window's controls by name, and a closer for modal boxes.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "UiTestSupport.h"
#include "Unit_Vexor_prog.h"

namespace vexor::testing {

// A chosen port as the window's tests play it: every write goes to the test's sink (or nowhere),
// and no line ever comes.
class SinkLink : public PortLink {
 public:
  explicit SinkLink(ByteSink* sink) : sink_(sink) {}
  void Write(std::span<const std::uint8_t> bytes) override {
    if (sink_ != nullptr) sink_->Write(bytes);
  }
  void StartReceiving(LineCallback, LossCallback) override {}
  void StopReceiving() override {}
  void CancelWrites() override {}

 private:
  ByteSink* sink_;
};

// Ports named in enumeration order; those in `closed` fail the probe (absent or in use). A
// chosen port is opened for real, or, when `frames` is set, as a SinkLink writing there.
struct FakePorts {
  std::vector<std::string> names;
  std::set<std::string> closed;
  ByteSink* frames = nullptr;

  // The source reads this object at every search, so a test can change the ports in between.
  PortSource Source() {
    PortSource source;
    source.enumerate = [this] {
      std::vector<serial::PortInfo> ports;
      for (const std::string& name : names) {
        serial::PortInfo port;
        port.name = name;
        port.devicePath = serial::DevicePathOf(name);
        ports.push_back(port);
      }
      return serial::PortEntries{ports, ports.size()};
    };
    source.probe = [this](const std::string& devicePath) {
      for (const std::string& name : closed) {
        if (serial::DevicePathOf(name) == devicePath) return false;
      }
      return true;
    };
    if (frames != nullptr) {
      source.open = [this](const std::string&, serial::PortError*) {
        return std::unique_ptr<PortLink>(std::make_unique<SinkLink>(frames));
      };
    }
    return source;
  }
};

// Writes a well-formed image with the given payload size and description; returns its path.
inline std::string WriteImage(const TempDir& dir, std::size_t payloadSize,
                              std::string_view description,
                              std::string_view fileName = "image.bin") {
  std::string path = dir.Path(fileName);
  WriteFile(path, ImageBytes(Pattern(64), Pattern(payloadSize, 3), description));
  return path;
}

// The window started as `Prg_Vexor IMAGE`.
inline std::unique_ptr<TForm1> StartForm(const std::string& imagePath, PortSource ports) {
  const char* argv[] = {"Prg_Vexor", imagePath.c_str()};
  return std::make_unique<TForm1>(2, argv, std::move(ports));
}

template <typename T>
T* Control(const QWidget& form, const char* name) {
  T* widget = form.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << "no control " << name;
  return widget;
}

inline QStringList LogLines(const QWidget& form) {
  return Control<QPlainTextEdit>(form, "Memo1")->toPlainText().split(QLatin1Char('\n'));
}

inline QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What a modal box showed before the closer pressed its OK button.
struct BoxSeen {
  bool seen = false;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title;
  QString text;
  QList<QMessageBox::StandardButton> buttons;
};

// Watches for the next modal box, records it and closes it with OK. Made before the call that
// opens the box; the box's own event loop runs the watch.
class BoxCloser {
 public:
  BoxCloser() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { CloseBox(); });
    timer_.start();
  }
  const BoxSeen& Seen() const { return seen_; }

 private:
  void CloseBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    timer_.stop();
    seen_.seen = true;
    seen_.icon = box->icon();
    seen_.title = box->windowTitle();
    seen_.text = box->text();
    for (QAbstractButton* button : box->buttons()) seen_.buttons << box->standardButton(button);
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
      ok->click();
    } else {
      box->done(0);  // not the box the test expects, but the test must not hang on it
    }
  }

  QTimer timer_;
  BoxSeen seen_;
};

}  // namespace vexor::testing
