#pragma once
// The artwork of the windows: the standard picture (a controller and its pump), the customer picture
// (the NORDAX badge) and the program's logo. Every window that carries Image1 (standard) and Image2
// (customer) shows one of them by the start-up profile.

#include <QPixmap>

class QLabel;

namespace kor {

struct Public;

QPixmap StandardPicture();
QPixmap CustomerPicture();
QPixmap LogoPicture();

// Gives Image1 the standard and Image2 the customer picture and shows the one the profile asks for.
void ShowProfilePicture(QLabel* Image1, QLabel* Image2, const Public& pub);

} // namespace kor
