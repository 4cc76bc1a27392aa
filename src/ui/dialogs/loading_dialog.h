#pragma once

class QWidget;

namespace loading_dialog {

// Covers the window of `context` until the caller deletes or closes the
// returned overlay.
QWidget *showLoading(QWidget *context);

} // namespace loading_dialog
