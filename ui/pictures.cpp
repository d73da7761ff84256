/*
 * Loads the windows' pictures from Qt resources. ShowProfilePicture shows either the standard or
 * the customer picture, as ShowsCustomerPicture decides from the profile.
 */
#include "pictures.h"

#include "core/customer_profile.h"

#include <QLabel>

namespace kor {

QPixmap StandardPicture() {
    return QPixmap(QStringLiteral(":/pictures/standard.png"));
}
QPixmap CustomerPicture() {
    return QPixmap(QStringLiteral(":/pictures/customer.png"));
}
QPixmap LogoPicture() {
    return QPixmap(QStringLiteral(":/pictures/logo.png"));
}

void ShowProfilePicture(QLabel* Image1, QLabel* Image2, const Public& pub) {
    const bool customer = ShowsCustomerPicture(pub);
    if (Image1) {
        // A picture is loaded only into a label that has none yet, so repeated calls keep the
        // existing pixmap. A null label is skipped.
        if (Image1->pixmap().isNull()) Image1->setPixmap(StandardPicture());
        Image1->setVisible(!customer);
    }
    if (Image2) {
        if (Image2->pixmap().isNull()) Image2->setPixmap(CustomerPicture());
        Image2->setVisible(customer);
    }
}

} // namespace kor
