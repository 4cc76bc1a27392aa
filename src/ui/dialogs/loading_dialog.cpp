/*
 * Puts a new LoadingDialog on the window of a non-null context.
 */
#include "loading_dialog.h"

#include "LoadingDialog.h"

namespace loading_dialog {

QWidget *showLoading(QWidget *context)
{
    return new LoadingDialog(context->window());
}

} // namespace loading_dialog
