#include "platform/widgets/TSaveDialog.h"

TSaveDialog::TSaveDialog(TComponent* owner, QWidget* parent)
    : TOpenDialog(owner, parent, QFileDialog::AcceptSave)
{
}
