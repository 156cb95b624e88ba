// The window was designed with Windows fonts at 96 dpi, with heights in pixels. Qt Designer forms
// hold a family but no pixel size, so each widget that sets its own font carries the size in the
// dynamic property "fontPixelSize"; ApplyDesignFonts turns that into a real pixel-sized font.
//
// The designed family stays first in the list, so it wins where it is installed; elsewhere the
// stand-in from fonts-liberation takes over (the face with the same metrics where one exists).
#pragma once

#include <QStringList>

class QWidget;

namespace vexor {

inline constexpr char kFontPixelSizeProperty[] = "fontPixelSize";

// The family list for a designed family: itself, then its stand-in when it has one.
QStringList FontFamiliesFor(const QString& designFamily);

// Gives root and every descendant that carries "fontPixelSize" its pixel size and family list.
// Widgets without the property keep inheriting their parent's font.
void ApplyDesignFonts(QWidget& root);

}  // namespace vexor
