#pragma once
// What the programming window keeps in the settings store (application KORupgrader, section Settings):
// the listings chosen and the operations ticked. The Station window runs the same.

#include <QString>

namespace kor {

inline const QString kKeyProgram = QStringLiteral("Program");
inline const QString kKeyParameter = QStringLiteral("Parameter");
inline const QString kKeyProgramHV = QStringLiteral("ProgramHV");
inline const QString kKeyCFEP = QStringLiteral("CFEP");
inline const QString kKeyCEEP = QStringLiteral("CEEP");
inline const QString kKeyCRAppl = QStringLiteral("CRAppl");
inline const QString kKeyCFEPHV = QStringLiteral("CFEPHV");
inline const QString kKeyCRApplHV = QStringLiteral("CRApplHV");

} // namespace kor
