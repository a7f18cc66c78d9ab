/*
 * Wraps CChmBookReader in Qt types for the user interface. Open hands the reader the path in the
 * file system's encoding and turns its open errors into reasons. On success it copies the title,
 * default topic, contents file and converted contents tree once. Read, Contains and ResolvePath
 * convert between QString and the reader's strings on each call.
 */
#include "chm/ChmBook.h"

#include <QFile>

#include "common/Text.h"

CChmBook::CChmBook() = default;

CChmBook::~CChmBook() = default;

bool CChmBook::Open(const QString& strPath, QString* pWhy)
{
    CChmBookReader::OpenError error = CChmBookReader::OpenError::None;
    // encodeName gives the path in the local file-name encoding, so non-ASCII paths reach the
    // reader in the form the file system expects; FilePath is decoded back the same way.
    if (!m_reader.Open(QFile::encodeName(strPath).toStdString(), &error)) {
        if (pWhy) {
            switch (error) {
            case CChmBookReader::OpenError::Missing:
                *pWhy = QStringLiteral("文件不存在。");
                break;
            case CChmBookReader::OpenError::NotABook:
                *pWhy = QStringLiteral("这不是CHM文件。");
                break;
            case CChmBookReader::OpenError::Damaged:
                *pWhy = QStringLiteral("CHM文件已损坏，无法读取。");
                break;
            case CChmBookReader::OpenError::NoPage:
                *pWhy = QStringLiteral("CHM文件中没有可以显示的网页。");
                break;
            // Any other error, including None if the reader fails without setting one, gets a
            // generic reason.
            default:
                *pWhy = QStringLiteral("这不是一个可以读取的文件。");
                break;
            }
        }
        return false;
    }
    m_strFilePath = QFile::decodeName(QByteArray::fromStdString(m_reader.FilePath()));
    m_strTitle = toQ(m_reader.Title());
    m_strDefaultTopic = toQ(m_reader.DefaultTopic());
    m_strContentsFile = toQ(m_reader.ContentsFile());
    m_contents = CChmSitemap::FromCore(m_reader.Contents());
    return true;
}

bool CChmBook::Contains(const QString& strObjectPath) const
{
    return m_reader.Contains(fromQ(strObjectPath));
}

bool CChmBook::Read(const QString& strObjectPath, QByteArray& data) const
{
    std::string bytes;
    const bool bRead = m_reader.Read(fromQ(strObjectPath), bytes);
    // data is replaced even when the read fails.
    data = QByteArray::fromStdString(bytes);
    return bRead;
}

QString CChmBook::ResolvePath(const QString& strFromObject, const QString& strLink)
{
    return toQ(CChmBookReader::ResolvePath(fromQ(strFromObject), fromQ(strLink)));
}
