#include "DesignFonts.h"

#include <QFont>
#include <QVariant>
#include <QWidget>
#include <array>

namespace vexor {
namespace {

struct StandIn {
  const char* design;
  const char* standIn;
};

// "Arial Black" has no free twin; the forms ask it bold, so the stand-in is Liberation Sans Bold.
constexpr std::array kStandIns{
    StandIn{"MS Sans Serif", "Liberation Sans"},
    StandIn{"Arial Black", "Liberation Sans"},
    StandIn{"Courier New", "Liberation Mono"},
};

void ApplyDesignFont(QWidget& widget) {
  QVariant pixelSize = widget.property(kFontPixelSizeProperty);
  if (!pixelSize.isValid()) return;
  QFont font = widget.font();
  font.setFamilies(FontFamiliesFor(font.family()));
  font.setPixelSize(pixelSize.toInt());
  widget.setFont(font);
}

}  // namespace

QStringList FontFamiliesFor(const QString& designFamily) {
  QStringList families{designFamily};
  for (const StandIn& entry : kStandIns) {
    if (designFamily == QLatin1String(entry.design)) families << QString::fromLatin1(entry.standIn);
  }
  return families;
}

void ApplyDesignFonts(QWidget& root) {
  // Parents first, so that children without a font of their own inherit the finished one.
  ApplyDesignFont(root);
  const QList<QWidget*> children = root.findChildren<QWidget*>();
  for (QWidget* child : children) ApplyDesignFont(*child);
}

}  // namespace vexor
