#include "results/database_target.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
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

QString DatabaseTarget::Key() const {
    if (kind == Kind::Sqlite) {
        return QStringLiteral("sqlite:") + QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    }
    constexpr int kDefaultPort = 5432;
    return QStringLiteral("postgresql://") + user + QLatin1Char('@') + host + QLatin1Char(':') +
           QString::number(port > 0 ? port : kDefaultPort) + QLatin1Char('/') + database;
}

QString JournalFileName(const DatabaseTarget& target) {
    const QByteArray hash =
        QCryptographicHash::hash(target.Key().toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("journal-") + QString::fromLatin1(hash.left(16)) +
           QStringLiteral(".jsonl");
}

QString MaskedDatabaseSetting(const QString& setting) {
    const qsizetype scheme = setting.indexOf(QStringLiteral("://"));
    if (scheme < 0) {
        return setting;
    }
    // The user part ends at the last '@' before the query: a password may
    // hold '/' or '@' that its writer did not escape.
    const qsizetype query = setting.indexOf(QLatin1Char('?'), scheme);
    const qsizetype at = setting.lastIndexOf(QLatin1Char('@'), query < 0 ? -1 : query);
    const qsizetype colon = setting.indexOf(QLatin1Char(':'), scheme + 3);
    if (at < 0 || colon < 0 || colon > at) {
        return setting;
    }
    return setting.left(colon + 1) + QStringLiteral("***") + setting.mid(at);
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
