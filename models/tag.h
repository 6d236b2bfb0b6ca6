#pragma once

#include "database/relationalobject.h"
#include "database/relationalobjectref.h"
#include "models/invalidobjectreference.h"

#include <QString>

namespace Zeta {

// One label, stored as a row of the table "tags".
class Tag : public RelationalObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)

public:
    explicit Tag(QObject *parent = nullptr)
        : RelationalObject(parent)
    {
        setDefaults();
    }

    // The stored tag that the reference names; a reference into any other
    // table is refused.
    explicit Tag(RelationalObjectRef ref)
        : RelationalObject(nullptr)
    {
        if (ref.table != table())
            throw new InvalidObjectReference;
        load(ref.record());
    }

    QString name() const;
    void setName(const QString &name);

    void setDefaults() override;
    QString table() const override;
    QString fieldName() const override;
    bool isValid() const override;
    // A removed tag takes its assignments with it; SQLite hands the freed id
    // to the next new tag, which would otherwise inherit them.
    void removeDependencies() override;

private:
    QString m_name;
};

} // namespace Zeta
