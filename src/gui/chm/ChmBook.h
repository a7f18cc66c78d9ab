#pragma once

#include <vector>

#include <QByteArray>
#include <QString>

#include "chm/ChmBookReader.h"
#include "chm/ChmSitemap.h"

// One compiled help file opened for reading: the core's book reader in Qt's types, with the reasons a
// book cannot be opened in Chinese. Used on the user-interface thread only.
class CChmBook final
{
public:
    static constexpr qint64 MAX_OBJECT_SIZE = static_cast<qint64>(CChmBookReader::MAX_OBJECT_SIZE);

    CChmBook();
    ~CChmBook();
    CChmBook(const CChmBook&) = delete;
    CChmBook& operator=(const CChmBook&) = delete;

    // Opens a book; false with the reason in Chinese when it is no book or cannot be read.
    bool Open(const QString& strPath, QString* pWhy = nullptr);
    bool IsOpen() const { return m_reader.IsOpen(); }

    // Reads one object whole; false when the book has none by that path or it cannot be read.
    bool Read(const QString& strObjectPath, QByteArray& data) const;
    bool Contains(const QString& strObjectPath) const;

    const QString& FilePath() const { return m_strFilePath; }
    // The book's title; its file name without ".chm" when it names none.
    const QString& Title() const { return m_strTitle; }
    // The page the book opens at, as a path inside the book (a "#part" may follow).
    const QString& DefaultTopic() const { return m_strDefaultTopic; }
    // The contents file, as a path inside the book; empty when there is none.
    const QString& ContentsFile() const { return m_strContentsFile; }
    // The table of contents; each topic's address is a path inside the book (or an address outside it).
    const std::vector<ChmTopic>& Contents() const { return m_contents; }

    // "sub/x.htm" seen from the object "/a/b.htm" is "/a/sub/x.htm"; ".." never leaves the root. An
    // address with a scheme ("http:") comes back unchanged; "name.chm::/x.htm" gives "/x.htm".
    static QString ResolvePath(const QString& strFromObject, const QString& strLink);

private:
    CChmBookReader m_reader;
    QString m_strFilePath;
    QString m_strTitle;
    QString m_strDefaultTopic;
    QString m_strContentsFile;
    std::vector<ChmTopic> m_contents;
};
