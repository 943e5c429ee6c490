#include "results/database_target.h"

#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

namespace ufd {

QString DatabaseTarget::Describe() const {
    if (kind == Kind::Sqlite) {
        return file;
    }
    QString s = QStringLiteral("postgresql://");
    if (!user.isEmpty()) {
        s += user + QLatin1Char('@');
    }
    s += host;
    if (port > 0) {
        s += QLatin1Char(':') + QString::number(port);
    }
    return s + QLatin1Char('/') + database;
}

QString ResultsDataDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/ufd-station");
}

TargetResult ParseDatabaseSetting(const QString& setting) {
    TargetResult r;
    const QString s = setting.trimmed();
    if (s.isEmpty()) {
        r.target.file = ResultsDataDirectory() + QStringLiteral("/results.sqlite");
        return r;
    }
    if (!s.startsWith(QStringLiteral("postgresql://")) &&
        !s.startsWith(QStringLiteral("postgres://"))) {
        r.target.file = s;
        return r;
    }
    const QUrl url(s, QUrl::StrictMode);
    DatabaseTarget& t = r.target;
    t.kind = DatabaseTarget::Kind::Postgres;
    t.host = url.host();
    t.port = url.port(-1);
    t.user = url.userName();
    t.password = url.password();
    t.database = url.path().mid(1);
    const QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("host"))) {
        t.host = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    }
    if (!url.isValid() || t.database.isEmpty() || t.database.contains(QLatin1Char('/')) ||
        t.host.isEmpty()) {
        r.error = QStringLiteral("not a PostgreSQL URL of the form "
                                 "postgresql://user[:password]@host[:port]/database");
    }
    return r;
}

} // namespace ufd
