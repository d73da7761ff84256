#pragma once
// The customer profile: a four-digit code stored once at the first run ("Customer" of KORRireveze) and
// narrowed per programming sequence by the Customers dialog. "7477" (NORDAX) shows the customer pictures;
// every other code, "3030" and empty included, the standard ones.

#include <QString>

namespace kor {

struct Public;
class SettingsStore;

inline const QString kCustomerKey = QStringLiteral("Customer");
inline const QString kCustomerNordax = QStringLiteral("7477");
inline const QString kCustomerOrvelanda = QStringLiteral("9806");
inline const QString kCustomerStandard = QStringLiteral("3030");

inline const QString kPasswordForCustomer = QStringLiteral("Customer");
inline const QString kPasswordForModLevel = QStringLiteral("ModLevel");

// "Customer" (application KORRireveze, section Settings); empty when absent.
QString StoredCustomerCode(const SettingsStore& settings);
// Written once, by the main window on the first run.
void StoreCustomerCode(SettingsStore& settings, const QString& code);

// The profile a code stands for, as the station shows it: "Customer: NORDAX (7477)", "Customer:
// ORVELANDA (9806)", "Customer: standard (3030)", "Customer: standard (none)".
QString CustomerProfileText(const QString& code);

// The code a run's record names for the profile it used: the code itself, and "3030" for no code (the
// standard profile the Customers dialog chooses when no customer is ticked, or a station without a code).
QString RecordedCustomerCode(const QString& code);

// The windows show the customer picture (Image2) rather than the standard one (Image1).
bool ShowsCustomerPicture(const Public& pub);

} // namespace kor
