// Style sheets of the status views' scroll bars.
#pragma once

namespace tokenprompt {

// clang-format off
inline constexpr char kVerticalScrollBarStyle[] =
    "QScrollBar:vertical{max-width:10px;padding-top:0px;padding-bottom:0px;padding-left:0px;padding-right:0px;border-left:0px solid #d7d7d7;}"
    "QScrollBar::handle:vertical{background:rgba(66,66,66, 0.6);border-radius:4px;}"
    "QScrollBar::handle:vertical:hover{background:rgba(66,66,66, 0.9);}"
    "QScrollBar::add-line:vertical{background:url(:/images/resource/images/checkout/down.png) center no-repeat;}"
    "QScrollBar::sub-line:vertical{background:url(:/images/resource/images/checkout/up.png) center no-repeat;}";

// The transaction view sets this on the value column's horizontal bar, which it keeps always on,
// so the bar is drawn even when every value fits. Equal max-height and min-height hold the bar at
// 10px, while max-width lets its length vary up to 500px. The handle is opaque white at rest and
// turns dark grey only under the pointer, whereas the vertical handles are grey in both states and
// only gain opacity. The adjacent literals join into one string without separators, so each piece
// must hold complete rules, closing brace included.
inline constexpr char kHorizontalScrollBarStyle[] =
    "QScrollBar:horizontal{max-width:500px;max-height:10px;min-height:10px;border:none;padding-top:1px;padding-bottom:0px;padding-left:0px;padding-right:0px;}"
    "QScrollBar::handle:horizontal{background:rgba(255,255,255, 1);border-radius:4px;}"
    "QScrollBar::handle:horizontal:hover{background:rgba(66,66,66, 0.9);}"
    "QScrollBar::add-line:horizontal{background:url(:/images/resource/images/checkout/right.png) center no-repeat;}"
    "QScrollBar::sub-line:horizontal{background:url(:/images/resource/images/checkout/left.png) center no-repeat;}";

// The prompt's vertical bar differs only in the handle's fixed height.
inline constexpr char kPromptScrollBarStyle[] =
    "QScrollBar:vertical{max-width:10px;padding-top:0px;padding-bottom:0px;padding-left:0px;padding-right:0px;border-left:0px solid #d7d7d7;}"
    "QScrollBar::handle:vertical{background:rgba(66,66,66, 0.6);border-radius:4px;max-height:40px;min-height:40px;}"
    "QScrollBar::handle:vertical:hover{background:rgba(66,66,66, 0.9);}"
    "QScrollBar::add-line:vertical{background:url(:/images/resource/images/checkout/down.png) center no-repeat;}"
    "QScrollBar::sub-line:vertical{background:url(:/images/resource/images/checkout/up.png) center no-repeat;}";
// clang-format on

} // namespace tokenprompt
