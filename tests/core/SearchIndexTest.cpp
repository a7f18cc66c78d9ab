// Search over saved pages: the tokenizer, the page text, queries against a small project in GB2312 and
// UTF-8, the index following the project, a damaged index, and trawlix-cli search and index.
#include "search/SearchIndex.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ProjectFixtures.h"
#include "RunProcess.h"
#include "TempFolder.h"
#include "TestHttpServer.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "project/ProjectStore.h"
#include "search/PageText.h"
#include "search/SearchQuery.h"
#include "search/SearchQueue.h"
#include "search/SearchService.h"
#include "search/SearchTokenizer.h"

namespace
{

// The terms of text, a colocated one marked with "+".
std::string terms(const std::string& text, bool bQuery)
{
    // Tokenize hands each term to the callback with two positions, which this helper ignores, and
    // a colocated flag. The callback returns true for every term, and terms are joined by single
    // spaces, so "软件包" outside a query reads "软 +软件 件 +件包 包".
    std::string out;
    search::Tokenize(text, bQuery, [&](std::string_view term, int, int, bool bColocated) {
        out += (out.empty() ? "" : " ") + std::string(bColocated ? "+" : "") + std::string(term);
        return true;
    });
    return out;
}

// Writes projects as the project file at path. Because ASSERT_TRUE only returns from this helper,
// a failed write marks the test failed while the caller keeps running.
void saveProjects(const std::string& path, const std::vector<CProjectObject>& projects)
{
    CProjectStore store;
    store.SetPath(path);
    store.SetProjects(projects);
    ASSERT_TRUE(store.LastTransferOk());
}

// Reduces hits to a set of bare file names, so rank order is ignored and two hits whose files
// share a name would count once.
std::set<std::string> namesOf(const std::vector<SearchHit>& hits)
{
    std::set<std::string> names;
    for (const SearchHit& hit : hits) {
        names.insert(files::FileName(hit.m_strFile));
    }
    return names;
}

// Another program's write transaction on an index file, held while the object lives.
class CIndexWriter
{
public:
    // BEGIN IMMEDIATE takes the database's write lock at once, and the no-op UPDATE makes the
    // transaction touch the pages table, which must already exist. While this object lives, other
    // connections that try to write are refused as busy.
    explicit CIndexWriter(const std::string& strPath)
    {
        EXPECT_EQ(sqlite3_open(strPath.c_str(), &m_pDb), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(m_pDb, "BEGIN IMMEDIATE; UPDATE pages SET title=title", nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(m_pDb);
    }
    ~CIndexWriter()
    {
        // Rolling back leaves the index exactly as it was before the constructor ran; only then is
        // the connection closed.
        sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_pDb);
    }
    CIndexWriter(const CIndexWriter&) = delete;
    CIndexWriter& operator=(const CIndexWriter&) = delete;

private:
    sqlite3* m_pDb = nullptr;
};

// A small saved project: pages in GB2312 (as the engine stores them) and in UTF-8.
class SearchProject : public ::testing::Test
{
protected:
    // Each test starts from the three pages below, filed under one project '书' in wbr. The page
    // titles in the project differ from the pages' own title elements, so a query such as '统一码'
    // shows that the project's title is what gets indexed.
    void SetUp() override
    {
        files::CreateFolders(folder.file("save/书"));
        // gb.htm is stored as GB18030 bytes behind a gb2312 declaration, so the page text must be
        // decoded by its declared charset. The style, the script and, in utf.htm, the comment hold
        // words that queries such as 'hidden', '脚本' and '注释' must not find.
        writePage("gb.htm", codepage::Utf8ToGb18030(
                                "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
                                "<title>工具</title><style>.kernel{}</style></head><body><p>软件包管理工具介绍。</p>"
                                "<p>无线鼠标</p><p>The Kernel&nbsp;Module</p><script>var hidden = '脚本';</script>"
                                "</body></html>"));
        writePage("utf.htm", "<html><head><meta charset=\"utf-8\"><title>指南</title></head><body>"
                             "<h1>Linux内核开发指南</h1><p>kernel hacking</p><p><b>软件</b>包 &#x5185;存</p>"
                             "<p>ＸＹＺ工具</p><!-- 注释 comment --></body></html>");
        // other.htm splits 软件 and 包管理 into separate blocks, so '软件包' must not match across that
        // boundary. utf.htm's <b>软件</b>包 is joined inline and does match.
        writePage("other.htm", "<html><body><div>软件</div><div>包管理</div><p>老鼠 modules</p></body></html>");
        saveProjects(wbr, {MakeProject("书", {MakePage("国标", page("gb.htm"), "http://h/gb"),
                                              MakePage("统一码", page("utf.htm"), "http://h/utf"),
                                              MakePage("其他", page("other.htm"), "http://h/other")})});
    }

    void writePage(const std::string& name, const std::string& bytes)
    {
        ASSERT_TRUE(files::WriteFile(page(name), bytes));
    }
    // Every page lives in the project's save folder, save/书 under the temporary folder.
    std::string page(const std::string& name) const { return folder.file("save/书/" + name); }

    // Searches with the given scope and records a failed search as a test failure with its status
    // message. Only the matched file names are returned.
    std::set<std::string> find(const std::string& query, SearchScope scope = {})
    {
        std::vector<SearchHit> hits;
        SearchStatus status;
        EXPECT_TRUE(index.Search(query, scope, hits, &status)) << query << ": " << status.m_strMessage;
        return namesOf(hits);
    }

    TempFolder folder;
    const std::string wbr = folder.file("p.wbr");
    // Declared after folder, so the temporary folder already exists when the index is opened
    // inside it; members are built in declaration order.
    CSearchIndex index{folder.file("data/search.sqlite")};
};

} // namespace

TEST(SearchTokenizer, SplitsChineseIntoCharactersAndPairsAndWordsLowerCased)
{
    struct Case
    {
        const char* text;
        bool bQuery;
        const char* expected;
    };
    // Outside a query, each CJK character is a term and each adjacent pair is a colocated term. A
    // query keeps only the pairs plus the last character, and a single character stays as it is.
    // Full-width letters and digits fold to ASCII, letters are lower-cased, hyphens, underscores
    // and punctuation split words, and invalid bytes are skipped.
    const Case cases[] = {
        {"软件包", false, "软 +软件 件 +件包 包"},
        {"软件包", true, "软件 件包 包"},
        {"鼠", true, "鼠"},
        {"Linux内核 Ｋernel１", false, "linux 内 +内核 核 kernel1"},
        {"ÀB-c_d", false, "àb c d"},
        {"かな 한국", false, "か +かな な 한 +한국 국"},
        {"“引号”，标点。", false, "引 +引号 号 标 +标点 点"},
        {"\xFF\xFE bad", false, "bad"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terms(c.text, c.bQuery), c.expected) << c.text;
    }
}

TEST(SavedPageText, KeepsWhatAReaderSees)
{
    struct Case
    {
        std::string page;
        const char* expected;
    };
    // The title is left out, as the first case's missing 't' shows. Inline elements join their
    // text while blocks are separated by a space. Script, style, noscript and comments are
    // dropped, character references are decoded with &nbsp; kept as a non-breaking space, and a
    // gb2312 meta declaration decides how the bytes are read.
    const Case cases[] = {
        {"<title>t</title><p>a <b>b</b>c</p><p>d</p>", "a bc d"},
        {"<body><script>x()</script><style>p{}</style><noscript>n</noscript>可见", "可见"},
        {"&lt;&amp;&#20013;&#x6587;&nbsp;x", "<&中文\xC2\xA0x"},
        {codepage::Utf8ToGb18030("<meta charset=gb2312><body>中文</body>"), "中文"},
        {"<p>软件<span>包</span></p><!-- 注释 -->", "软件包"},
        // A hostile page of 100,000 unclosed elements is read in time linear in its length.
        {[] {
             std::string page;
             // Alternates an inline and a block element, none of them ever closed, so both kinds
             // pile up 100,000 deep before the text.
             for (int i = 0; i < 100000; ++i) {
                 page += i % 2 ? "<div>" : "<b>";
             }
             return page + "深处";
         }(),
         "深处"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SavedPageText(c.page), c.expected) << c.page;
    }
}

TEST(SearchQuery, TurnsWhatAUserTypesIntoFts5)
{
    // Each word becomes a quoted FTS5 string, and several words are joined by AND inside
    // parentheses. A leading '-' becomes NOT, and OR binds looser than the implied AND, so 'a OR b
    // c' is a OR (b AND c). A trailing '*' stays outside the quotes as a prefix match, curly
    // quotes delimit phrases, and NUL bytes act as separators.
    const std::pair<std::string, const char*> cases[] = {
        {"内核", "\"内核\""},
        {"example.com a*", "(\"example.com\" AND \"a\"*)"},
        {"\"kernel module\" -老鼠", "(\"kernel module\" NOT \"老鼠\")"},
        {"“kernel module” x", "(\"kernel module\" AND \"x\")"},
        {"a OR (b AND c)", "(\"a\" OR (\"b\" AND \"c\"))"},
        // What is left out stays in its group.
        {"(alpha -beta) OR gamma", "((\"alpha\" NOT \"beta\") OR \"gamma\")"},
        {"a -(b c) NOT d", "(\"a\" NOT ((\"b\" AND \"c\") OR \"d\"))"},
        {"a OR b c", "(\"a\" OR (\"b\" AND \"c\"))"},
        // Look-alikes of FTS5's own syntax are words.
        {"title:x NEAR a^", "(\"title:x\" AND \"NEAR\" AND \"a^\")"},
        {"^ ， a -", "\"a\""},
        {std::string("\"a\0b\" c\0d", 10), "(\"a b\" AND \"c\" AND \"d\")"},
    };
    // In 'a -(b c) NOT d' the two exclusions are gathered under one NOT as an OR, and in '^ ， a -'
    // the stray marks vanish, leaving a plain quoted 'a'. A success is a translation whose
    // strError is empty.
    for (const auto& [query, expected] : cases) {
        const search::QueryTranslation translation = search::TranslateQuery(query);
        EXPECT_EQ(translation.strFts, expected) << query;
        EXPECT_EQ(translation.strError, "") << query;
    }

    // What cannot be searched for is said in words, never passed on for SQLite to complain about.
    std::string manyTerms;
    // Builds 30,000 distinct words, far above the 1000-term limit that the error names.
    for (int i = 0; i < 30000; ++i) {
        manyTerms += "w" + std::to_string(i) + " ";
    }
    const std::pair<std::string, const char*> errors[] = {
        {"NOT", "NOT needs a word to look for before it, as in 'fox NOT dog'"},
        {"a NOT", "NOT needs a word after it"},
        {"AND", "AND needs a word to look for on each side"},
        {"zipapp OR", "OR needs a word to look for on each side"},
        {"OR a", "OR needs a word to look for on each side"},
        {"fox OR -dog",
         "'-dog' only leaves pages out: put a word to look for beside it in its group, as in 'fox -dog'"},
        {"-only", "'-only' only leaves pages out: put a word to look for beside it in its group, as in 'fox -dog'"},
        {"NEAR(a", "a '(' is not closed"},
        {"a)", "a ')' has no '(' before it"},
        {"a ()", "a pair of parentheses holds no word to look for"},
        {"，。 ", "the query has no word to look for"},
        {std::string(40000, '(') + "a", "the query nests parentheses more than 32 deep"},
        {manyTerms, "the query has more than 1000 terms; search for fewer words"},
    };
    // A refused query carries a message and an empty strFts, so nothing reaches SQLite. Messages
    // are compared whole, and only the first 40 bytes of each query are printed because two of the
    // inputs are tens of thousands long.
    for (const auto& [query, expected] : errors) {
        const search::QueryTranslation translation = search::TranslateQuery(query);
        EXPECT_EQ(translation.strError, expected) << query.substr(0, 40);
        EXPECT_EQ(translation.strFts, "") << query.substr(0, 40);
    }
}

TEST_F(SearchProject, FindsExactlyThePagesWhoseTextHoldsTheQuery)
{
    // The first sync reads all three pages listed in wbr.
    SyncCounts counts;
    ASSERT_TRUE(index.SyncProjectFile(wbr, &counts));
    EXPECT_EQ(counts.m_nPages, 3);
    using Set = std::set<std::string>;
    // The expected sets follow from the tokenizer. A single character like '鼠' matches inside both
    // 鼠标 and 老鼠, and '核开发指' is found mid-run through its pairs. '内存' joins an entity-written
    // character to the one after it, and full-width 'ＸＹＺ' is matched by both 'ｘｙｚ' and 'xyz'.
    // 'modul*' reaches Module and modules, a phrase must keep its word order, and '统一码' exists
    // only as a project title.
    const std::pair<const char*, Set> cases[] = {
        {"鼠", {"gb.htm", "other.htm"}},
        {"内核", {"utf.htm"}},
        {"软件包", {"gb.htm", "utf.htm"}},
        {"软件包管理", {"gb.htm"}},
        {"核开发指", {"utf.htm"}},
        {"内存", {"utf.htm"}},
        {"kernel", {"gb.htm", "utf.htm"}},
        {"KeRnEl", {"gb.htm", "utf.htm"}},
        {"\"kernel module\"", {"gb.htm"}},
        {"module", {"gb.htm"}},
        {"modul*", {"gb.htm", "other.htm"}},
        {"ｘｙｚ", {"utf.htm"}},
        {"xyz工具", {"utf.htm"}},
        {"工具", {"gb.htm", "utf.htm"}},
        {"统一码", {"utf.htm"}},
        {"鼠 -老鼠", {"gb.htm"}},
        {"(鼠 -老鼠) OR modules", {"gb.htm", "other.htm"}},
        {"“kernel module”", {"gb.htm"}},
        {"“module kernel”", {}},
        {"kernel OR 老鼠", {"gb.htm", "utf.htm", "other.htm"}},
        {"hidden", {}},
        {"脚本", {}},
        {"注释", {}},
        {"老虎", {}},
    };
    for (const auto& [query, expected] : cases) {
        EXPECT_EQ(find(query), expected) << query;
    }
}

TEST_F(SearchProject, MarksTheMatchInTheSnippet)
{
    // Passing nullptr for the counts is accepted.
    ASSERT_TRUE(index.SyncProjectFile(wbr, nullptr));
    std::vector<SearchHit> hits;
    ASSERT_TRUE(index.Search("软件包管理", {}, hits));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].m_strFile, page("gb.htm"));
    EXPECT_EQ(hits[0].m_strTitle, "国标");
    EXPECT_EQ(hits[0].m_strProject, "书");
    EXPECT_EQ(hits[0].m_strProjectFile, wbr);
    // The match is wrapped in the default marks 【 and 】 and is followed by the page text that
    // comes after it.
    EXPECT_NE(hits[0].m_strSnippet.find("【软件包管理】工具"), std::string::npos) << hits[0].m_strSnippet;
    // The scope's third field caps the hits at one here. Either page holding '鼠' may come first,
    // so either snippet is accepted.
    ASSERT_TRUE(index.Search("鼠", {"", "", 1}, hits));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_TRUE(hits[0].m_strSnippet.find("【鼠】标") != std::string::npos ||
                hits[0].m_strSnippet.find("老【鼠】") != std::string::npos)
        << hits[0].m_strSnippet;
    SearchStatus status;
    // A query the translator refuses makes Search return false with BadQuery rather than an empty
    // result.
    EXPECT_FALSE(index.Search("a OR", {}, hits, &status));
    EXPECT_EQ(status.m_code, SearchStatus::Code::BadQuery);
    EXPECT_FALSE(index.Search("-only", {}, hits, &status));
    EXPECT_EQ(status.m_code, SearchStatus::Code::BadQuery);
}

TEST_F(SearchProject, RanksTitleAndRepeatsFirstAndCutsTheSnippetAroundTheMatch)
{
    // Pages that hold the query in their title, often, once; a long page whose snippet has to be cut.
    std::string filler;
    // Forty filler words, word0 to word39, push the single match in once.htm far from the start
    // and give long.htm text to cut around.
    for (int i = 0; i < 40; ++i) {
        filler += "word" + std::to_string(i) + " ";
    }
    writePage("title.htm", "<title>内核</title><body><p>内核 once</p></body>");
    writePage("often.htm", "<body><p>内核 内核 内核 内核 内核 often</p></body>");
    writePage("once.htm", "<body><p>" + filler + "内核 once</p></body>");
    // long.htm has 'alpha' alone at the start and 'alpha beta' after the filler. It holds no 内核,
    // which is why only three pages match below.
    writePage("long.htm", "<body><p>alpha " + filler + "alpha beta " + filler + "omega</p></body>");
    saveProjects(wbr, {MakeProject("排序", {MakePage("一", page("once.htm"), "http://h/1"),
                                            MakePage("多", page("often.htm"), "http://h/2"),
                                            MakePage("内核", page("title.htm"), "http://h/3"),
                                            MakePage("长", page("long.htm"), "http://h/4")})});
    ASSERT_TRUE(index.SyncProjectFile(wbr, nullptr));
    std::vector<SearchHit> hits;
    ASSERT_TRUE(index.Search("内核", {}, hits));
    // A match in the title ranks first, five repeats come next, and one late occurrence comes
    // last. often.htm's text is short enough to be its whole snippet.
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(files::FileName(hits[0].m_strFile), "title.htm");
    EXPECT_EQ(files::FileName(hits[1].m_strFile), "often.htm");
    EXPECT_EQ(files::FileName(hits[2].m_strFile), "once.htm");
    EXPECT_EQ(hits[1].m_strSnippet, "【内核】 【内核】 【内核】 【内核】 【内核】 often");

    // The stretch that holds both words wins over an earlier one with only one of them; text is cut on
    // either side of it.
    ASSERT_TRUE(index.Search("alpha beta", {}, hits));
    ASSERT_EQ(hits.size(), 1u);
    const std::string& snippet = hits[0].m_strSnippet;
    EXPECT_NE(snippet.find("【alpha】 【beta】"), std::string::npos) << snippet;
    // The cut text starts and ends with the same three-byte mark, and its start falls on filler
    // words before the match.
    EXPECT_EQ(snippet.rfind("\xE2\x80\xA6word", 0), 0u) << snippet;
    EXPECT_EQ(snippet.substr(snippet.size() - 3), "\xE2\x80\xA6") << snippet;
    // Twenty-three spaces pin the width of the kept stretch in words, so any change in the
    // snippet's length shows up here.
    EXPECT_EQ(std::count(snippet.begin(), snippet.end(), ' '), 23) << snippet;
    // Only the title holds it: the title is the snippet.
    ASSERT_TRUE(index.Search("长", {}, hits));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].m_strSnippet, "【长】");
    // At the end of the text, the stretch ends there.
    ASSERT_TRUE(index.Search("omega", {}, hits));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_TRUE(hits[0].m_strSnippet.ends_with("word39 【omega】")) << hits[0].m_strSnippet;
}

TEST_F(SearchProject, FollowsJobsRenamesDeletesAndFilesChangedOnDisk)
{
    // Indexes the fixture's three pages before anything is changed.
    ASSERT_TRUE(index.SyncProjectFile(wbr, nullptr));

    // A second job's page, indexed as it is saved.
    writePage("new.htm", "<p>第二次任务的新页面</p>");
    {
        // The queue indexes pages added to it, and the search inside the block relies on Wait
        // returning only once the added page can be found.
        CSearchQueue queue(index);
        queue.Add(wbr, "书", MakePage("新", page("new.htm"), "http://h/new"));
        queue.Wait();
        EXPECT_EQ(find("新页面"), (std::set<std::string>{"new.htm"}));
    }

    // The project renamed, one page moved to another project, one deleted, in the project file.
    saveProjects(wbr, {MakeProject("书架", {MakePage("国标", page("gb.htm"), "http://h/gb"),
                                            MakePage("新", page("new.htm"), "http://h/new")}),
                       MakeProject("杂", {MakePage("统一码2", page("utf.htm"), "http://h/utf")})});
    // The new file renames 书 to 书架, moves utf.htm into 杂 under a new title, and leaves out
    // other.htm. No file changed on disk, so nothing is read again (m_nRead is 0), and one page is
    // removed.
    SyncCounts counts;
    ASSERT_TRUE(index.SyncProjectFile(wbr, &counts));
    EXPECT_EQ(counts.m_nPages, 3);
    EXPECT_EQ(counts.m_nRemoved, 1);
    EXPECT_EQ(counts.m_nRead, 0);
    EXPECT_EQ(find("老鼠"), (std::set<std::string>{}));
    EXPECT_EQ(find("工具", {"", "书架", 0}), (std::set<std::string>{"gb.htm"}));
    EXPECT_EQ(find("工具", {"", "杂", 0}), (std::set<std::string>{"utf.htm"}));
    EXPECT_EQ(find("统一码2"), (std::set<std::string>{"utf.htm"}));
    // The old project name no longer scopes anything.
    EXPECT_EQ(find("工具", {"", "书", 0}), (std::set<std::string>{}));

    // The tree's own edits.
    index.RenameProject(wbr, "杂", "杂项");
    index.MovePage(page("new.htm"), wbr, "杂项");
    index.RetitlePage(page("gb.htm"), "改名");
    EXPECT_EQ(find("新页面", {wbr, "杂项", 0}), (std::set<std::string>{"new.htm"}));
    EXPECT_EQ(find("改名"), (std::set<std::string>{"gb.htm"}));
    index.RemovePage(page("new.htm"));
    EXPECT_EQ(find("新页面"), (std::set<std::string>{}));
    // Removing 杂项 takes utf.htm with it. new.htm was already removed, so gb.htm is the only page
    // left holding 工具.
    index.RemoveProject(wbr, "杂项");
    EXPECT_EQ(find("工具"), (std::set<std::string>{"gb.htm"}));

    // A page found whose file changed on disk is read again; one whose file is gone is dropped.
    writePage("gb.htm", "<p>换了内容的页面 replaced</p>");
    // The search itself notices that gb.htm changed on disk and reads it again, so its old words
    // are gone and the new ones are found.
    EXPECT_EQ(find("工具"), (std::set<std::string>{}));
    EXPECT_EQ(find("replaced"), (std::set<std::string>{"gb.htm"}));
    ASSERT_EQ(std::remove(page("gb.htm").c_str()), 0);
    // With its file deleted, the page is dropped from the hits.
    EXPECT_EQ(find("replaced"), (std::set<std::string>{}));
}

TEST_F(SearchProject, ReadsChangedAndNewPagesInOneBatch)
{
    ASSERT_TRUE(index.SyncProjectFile(wbr, nullptr));
    // A page changed on disk (indexed before the others) and two new pages, read again in one pass.
    writePage("gb.htm", "<p>改过的国标页 changed</p>");
    writePage("a.htm", "<p>新来的甲页 changed</p>");
    writePage("b.htm", "<p>新来的乙页</p>");
    saveProjects(wbr, {MakeProject("书", {MakePage("国标", page("gb.htm"), "http://h/gb"),
                                          MakePage("统一码", page("utf.htm"), "http://h/utf"),
                                          MakePage("甲", page("a.htm"), "http://h/a"),
                                          MakePage("乙", page("b.htm"), "http://h/b")})});
    SyncCounts counts;
    // Three pages are read: gb.htm because it changed, and a.htm and b.htm because they are new.
    // other.htm, absent from the file, is removed, while the unchanged utf.htm keeps its entry.
    ASSERT_TRUE(index.SyncProjectFile(wbr, &counts));
    EXPECT_EQ(counts.m_nRead, 3);
    EXPECT_EQ(counts.m_nRemoved, 1);
    EXPECT_EQ(find("changed"), (std::set<std::string>{"gb.htm", "a.htm"}));
    EXPECT_EQ(find("新来的"), (std::set<std::string>{"a.htm", "b.htm"}));
    // gb.htm's old text is gone after the re-read.
    EXPECT_EQ(find("软件包管理"), (std::set<std::string>{}));
    EXPECT_EQ(find("内核"), (std::set<std::string>{"utf.htm"}));
}

TEST_F(SearchProject, FollowsTheProjectsAWindowHolds)
{
    const auto hitsOf = [this](const std::string& query) {
        std::vector<SearchHit> hits;
        EXPECT_TRUE(index.Search(query, {}, hits)) << query;
        return hits;
    };
    // Projects never saved: their pages are found under no project file.
    const CProjectObject book = MakeProject(
        "书", {MakePage("国标", page("gb.htm"), "http://h/gb"), MakePage("统一码", page("utf.htm"), "http://h/utf")});
    // An empty project file stands for projects not saved to any file, and their hits carry an
    // empty m_strProjectFile.
    index.SyncProjects("", {book});
    std::vector<SearchHit> hits = hitsOf("工具");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].m_strProjectFile, "");

    // Saved as a file, the pages go with it; what the file does not hold goes with the unsaved projects.
    writePage("loose.htm", "<p>未保存的页面</p>");
    index.AddPage("", "书", MakePage("散", page("loose.htm"), "http://h/loose"));
    index.SyncProjects(wbr, {book});
    // The same projects synced under wbr move there. Syncing the unsaved set with nothing then
    // drops loose.htm, which only the unsaved set held.
    index.SyncProjects("", {});
    hits = hitsOf("工具");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].m_strProjectFile, wbr);
    EXPECT_EQ(namesOf(hitsOf("未保存")), (std::set<std::string>{}));

    // The tree's edits: a project renamed, a page retitled and moved, a page dropped, a local page added.
    SyncCounts counts;
    // 本地 lists a page whose address is its own local file.
    index.SyncProjects(wbr,
                       {MakeProject("书架", {MakePage("新标题", page("gb.htm"), "http://h/gb")}),
                        MakeProject("本地", {MakePage("其他", page("other.htm"), page("other.htm"))})},
                       &counts);
    // Of the two pages, only other.htm is new to the index and read. utf.htm, no longer listed, is
    // removed, and gb.htm is only retitled and moved.
    EXPECT_EQ(counts.m_nPages, 2);
    EXPECT_EQ(counts.m_nRead, 1);
    EXPECT_EQ(counts.m_nRemoved, 1);
    EXPECT_EQ(find("工具", {"", "书架", 0}), (std::set<std::string>{"gb.htm"}));
    EXPECT_EQ(find("新标题"), (std::set<std::string>{"gb.htm"}));
    EXPECT_EQ(find("老鼠", {wbr, "本地", 0}), (std::set<std::string>{"other.htm"}));
    EXPECT_EQ(find("内核"), (std::set<std::string>{}));

    // Marks of the caller's choosing around the matches.
    SearchScope marked;
    marked.m_strMatchOpen = "<";
    marked.m_strMatchClose = ">";
    ASSERT_TRUE(index.Search("鼠标", marked, hits));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NE(hits[0].m_strSnippet.find("<鼠标>"), std::string::npos) << hits[0].m_strSnippet;
}

TEST_F(SearchProject, ServiceIndexesAndAnswersOnThreadsOfItsOwn)
{
    const std::string strIndex = folder.file("data/search.sqlite");
    // A file that is no index at all: the service rebuilds it before its first query, from the project
    // files the index knew.
    {
        CSearchIndex first(strIndex);
        ASSERT_TRUE(first.SyncProjectFile(wbr, nullptr));
    }
    // Overwrites the index that first built with 8192 bytes that are no database.
    ASSERT_TRUE(files::WriteFile(strIndex, std::string(8192, 'x')));

    std::mutex mutex;
    std::condition_variable arrived;
    std::map<std::uint64_t, std::set<std::string>> results;
    int nIndexed = 0;
    {
        // The service calls the first callback after indexing work and the second with each
        // query's number, hits and status. Both run on the service's threads, so they touch
        // results and nIndexed only under mutex.
        CSearchService service(
            strIndex,
            [&] {
                std::lock_guard guard(mutex);
                ++nIndexed;
            },
            [&](std::uint64_t nQuery, std::vector<SearchHit> hits, SearchStatus status) {
                EXPECT_EQ(status.m_code, SearchStatus::Code::Ok) << status.m_strMessage;
                std::lock_guard guard(mutex);
                results[nQuery] = namesOf(hits);
                arrived.notify_all();
            });
        // Waits up to 30 seconds for the answer to query nQuery and checks that it came. It
        // returns that answer's names, or an empty set if none came.
        const auto await = [&](std::uint64_t nQuery) {
            std::unique_lock lock(mutex);
            EXPECT_TRUE(arrived.wait_for(lock, std::chrono::seconds(30), [&] { return results.count(nQuery) > 0; }));
            return results[nQuery];
        };
        EXPECT_EQ(await(service.Search("鼠", {})), (std::set<std::string>{"gb.htm", "other.htm"}));

        writePage("new.htm", "<p>刚保存的页面</p>");
        service.AddPage(wbr, "书", MakePage("新", page("new.htm"), "http://h/new"));
        // WaitIndexed is called before searching so that the new page is in the index when the
        // query runs.
        service.WaitIndexed();
        EXPECT_EQ(await(service.Search("刚保存", {})), (std::set<std::string>{"new.htm"}));
        // The project now lists only new.htm, so gb.htm and other.htm leave the index and '鼠'
        // finds nothing.
        service.SyncProjects(wbr, {MakeProject("书", {MakePage("新", page("new.htm"), "http://h/new")})});
        service.WaitIndexed();
        EXPECT_EQ(await(service.Search("鼠", {})), (std::set<std::string>{}));
    }
    // Read only after the block has destroyed the service. At least three calls are expected, over
    // the rebuild, the added page and the sync.
    EXPECT_GE(nIndexed, 3);
}

TEST_F(SearchProject, RebuildsADamagedIndexFromTheProjectFiles)
{
    const std::string strIndex = folder.file("data/search.sqlite");
    struct Damage
    {
        const char* what;
        size_t nOffset;
        bool bCut = false;
    };
    // Three kinds of damage are tried: bytes overwritten from the file's start, bytes overwritten
    // from 4096 on, and the file cut to zero bytes. Each round first builds a good index with a
    // fresh CSearchIndex.
    for (const Damage& damage : {Damage{"header", 0}, Damage{"pages", 4096}, Damage{"cut to nothing", 0, true}}) {
        {
            CSearchIndex first(strIndex);
            ASSERT_TRUE(first.SyncProjectFile(wbr, nullptr));
            std::vector<SearchHit> hits;
            ASSERT_TRUE(first.Search("鼠", {}, hits));
        }
        std::string bytes;
        ASSERT_TRUE(files::ReadFile(strIndex, bytes));
        // The file must reach past the offset, or the damage would touch nothing.
        ASSERT_GT(bytes.size(), damage.nOffset + 1) << damage.what;
        if (damage.bCut) {
            // Cut to nOffset, which is zero for this case, the file has nothing left for the loop
            // below to overwrite, so it stays empty.
            bytes.resize(damage.nOffset);
        }
        for (size_t i = damage.nOffset; i < bytes.size(); ++i) {
            // Each byte from the offset on is replaced by a value that varies with its position,
            // so the damaged stretch is not one repeated byte.
            bytes[i] = static_cast<char>(0x5A ^ (i * 31));
        }
        {
            std::ofstream out(strIndex, std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        // A fresh object opens the damaged file. The search must still succeed and find the same
        // two pages as before the damage.
        CSearchIndex again(strIndex);
        std::vector<SearchHit> hits;
        SearchStatus status;
        EXPECT_TRUE(again.Search("鼠", {}, hits, &status)) << damage.what << ": " << status.m_strMessage;
        EXPECT_EQ(namesOf(hits), (std::set<std::string>{"gb.htm", "other.htm"})) << damage.what;
    }
}

TEST_F(SearchProject, CommandLineSearchAndIndex)
{
    // Setting XDG_DATA_HOME inside the temporary folder gives the command line an index of its
    // own, which a later test opens at xdg/trawlix/search.sqlite.
    const std::vector<std::string> env{"XDG_DATA_HOME=" + folder.file("xdg")};
    ProcessResult run = RunCli({"index", wbr}, env);
    EXPECT_EQ(run.nExitCode, 0) << run.strErr;
    // All three pages are read on the first index, and none are dropped.
    EXPECT_EQ(run.strOut, "3 pages indexed (3 read, 0 dropped)\n");

    run = RunCli({"search", "软件包管理"}, env);
    EXPECT_EQ(run.nExitCode, 0) << run.strErr;
    // Each hit is one line: the saved file's path, a tab, the page title, a tab, then the snippet.
    // The check stops at the tab after the title, which is found by searching from just past the
    // path.
    EXPECT_EQ(run.strOut.substr(0, run.strOut.find("\t", page("gb.htm").size() + 1) + 1), page("gb.htm") + "\t国标\t");
    EXPECT_NE(run.strOut.find("【软件包管理】"), std::string::npos);
    EXPECT_EQ(std::count(run.strOut.begin(), run.strOut.end(), '\n'), 1);

    // --limit 1 leaves one line although two pages hold 工具.
    run = RunCli({"search", "工具", "--project-file", wbr, "--project", "书", "--limit", "1"}, env);
    EXPECT_EQ(run.nExitCode, 0) << run.strErr;
    EXPECT_EQ(std::count(run.strOut.begin(), run.strOut.end(), '\n'), 1);

    // Exit status 1 means the command ran but found nothing: no hit, no project of that name when
    // no project file is given, or a missing project file to index. Status 2 means the request
    // itself was wrong: missing or extra arguments, a bad limit, a refused query, or a project
    // missing from a named project file.
    const std::pair<std::vector<std::string>, int> statuses[] = {
        {{"search", "老虎"}, 1},
        {{"search", "工具", "--project", "别的"}, 1},
        {{"search"}, 2},
        {{"search", "a", "b"}, 2},
        {{"search", "工具", "--limit", "x"}, 2},
        {{"search", "a OR"}, 2},
        {{"search", "NOT"}, 2},
        {{"search", "AND"}, 2},
        {{"search", "zipapp OR"}, 2},
        {{"search", "工具", "--project-file", wbr, "--project", "别的"}, 2},
        {{"index"}, 2},
        {{"index", folder.file("missing.wbr")}, 1},
    };
    for (const auto& [args, expected] : statuses) {
        run = RunCli(args, env);
        EXPECT_EQ(run.nExitCode, expected) << args.back() << ": " << run.strErr;
        if (expected != 0) {
            // A failing run prints nothing on standard output.
            EXPECT_EQ(run.strOut, "");
        }
        // A bad query is told in our words, not SQLite's.
        EXPECT_EQ(run.strErr.find("fts5"), std::string::npos) << run.strErr;
    }

    // A project the file does not have is named the way update names it.
    const ProcessResult search = RunCli({"search", "工具", "--project-file", wbr, "--project", "别的"}, env);
    // update is given the same unknown project only to compare the wording of its message; it also
    // exits with 2.
    const ProcessResult update = RunCli({"update", wbr, "--project", "别的"}, env);
    EXPECT_EQ(update.nExitCode, 2);
    EXPECT_EQ(search.strErr, "trawlix-cli search: no project named '别的' in '" + wbr + "'\n");
    EXPECT_EQ(update.strErr, "trawlix-cli update: no project named '别的' in '" + wbr + "'\n");
}

TEST_F(SearchProject, SearchesWhileAnotherProgramWritesTheIndex)
{
    const std::vector<std::string> env{"XDG_DATA_HOME=" + folder.file("xdg")};
    // Builds the command line's index before another program takes its write lock.
    ASSERT_EQ(RunCli({"index", wbr}, env).nExitCode, 0);
    const auto lines = [](const ProcessResult& run) { return std::count(run.strOut.begin(), run.strOut.end(), '\n'); };
    {
        // Another program in the middle of writing, as an index of large pages is for many seconds.
        CIndexWriter writer(folder.file("xdg/trawlix/search.sqlite"));
        ProcessResult run = RunCli({"search", "鼠"}, env);
        EXPECT_EQ(run.nExitCode, 0) << run.strErr;
        // Two pages hold 鼠, and the search answers with them while the writer holds the lock.
        EXPECT_EQ(lines(run), 2);
        run = RunCli({"search", "鼠", "--project-file", wbr}, env);
        EXPECT_EQ(run.nExitCode, 0) << run.strErr;
        // Nothing on disk changed, so no re-read was needed and nothing is reported.
        EXPECT_EQ(run.strErr, "");
        EXPECT_EQ(lines(run), 2);
        // A page changed on disk cannot be read again now: the search says so and answers from the index.
        writePage("utf.htm", "<p>松鼠</p>");
        run = RunCli({"search", "鼠", "--project-file", wbr}, env);
        EXPECT_EQ(run.nExitCode, 0) << run.strErr;
        EXPECT_NE(run.strErr.find("another program is writing the search index"), std::string::npos) << run.strErr;
        // The answer is still the two pages from the index, not the changed utf.htm.
        EXPECT_EQ(lines(run), 2);
    }
    const ProcessResult run = RunCli({"search", "鼠", "--project-file", wbr}, env);
    EXPECT_EQ(run.nExitCode, 0) << run.strErr;
    EXPECT_EQ(run.strErr, "");
    // With the lock released, the changed utf.htm is read again, and its 松鼠 makes a third hit.
    EXPECT_EQ(lines(run), 3);
}

TEST_F(SearchProject, NeverListsAPageWhoseFileIsGone)
{
    // Pages that rank above the one left, more of them than rounds of dropping could clear.
    std::vector<CProjectInfor> pages;
    // Eight pages with 海豚 in the title and three times in the text outrank kept.htm, which holds
    // it once with no title match.
    for (int i = 0; i < 8; ++i) {
        const std::string name = "gone" + std::to_string(i) + ".htm";
        writePage(name, "<title>海豚</title><p>海豚 海豚 海豚</p>");
        pages.push_back(MakePage("海豚", page(name), "http://h/" + name));
    }
    writePage("kept.htm", "<p>一只海豚</p>");
    pages.push_back(MakePage("留下", page("kept.htm"), "http://h/kept"));
    saveProjects(wbr, {MakeProject("书", pages)});
    ASSERT_TRUE(index.SyncProjectFile(wbr, nullptr));
    // Their files are deleted after indexing, so the index still ranks them first.
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(std::remove(page("gone" + std::to_string(i) + ".htm").c_str()), 0);
    }
    // A second CSearchIndex opens the same file as the fixture's index and does the searching.
    CSearchIndex reader(folder.file("data/search.sqlite"));
    for (const bool bWriterBusy : {true, false}) {
        // While another program writes, the pages cannot be dropped from the index, but still are from hits.
        std::unique_ptr<CIndexWriter> writer;
        if (bWriterBusy) {
            // The writer exists only in the first round; it is destroyed at the end of that round,
            // which releases the lock for the second.
            writer = std::make_unique<CIndexWriter>(folder.file("data/search.sqlite"));
        }
        // With a limit of two, both over every project and within 书 in wbr, all eight deleted
        // pages must be left out, leaving kept.htm alone.
        for (const SearchScope& scope : {SearchScope{"", "", 2}, SearchScope{wbr, "书", 2}}) {
            std::vector<SearchHit> hits;
            SearchStatus status;
            EXPECT_TRUE(reader.Search("海豚", scope, hits, &status)) << status.m_strMessage;
            EXPECT_EQ(namesOf(hits), (std::set<std::string>{"kept.htm"})) << bWriterBusy;
        }
    }
}

TEST(SearchGet, PagesSavedWithAProjectFileAreFoundAtOnce)
{
    TempFolder folder;
    TestHttpServer server;
    server.Route("/1.htm", TestHttpResponse::Html("<html><head><meta charset=\"utf-8\"><title>一</title></head>"
                                                  "<body>保存后立即可以搜索</body></html>"));
    const std::vector<std::string> env{"XDG_DATA_HOME=" + folder.file("xdg")};
    const std::string wbr = folder.file("p.wbr");
    // The get job saves the page and records it in wbr; no index command runs before the search.
    ProcessResult run = RunCli({"get", "--from", server.Url("/1.htm"), "--project", "p", "--folder",
                                folder.file("save"), "--project-file", wbr},
                               env);
    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    run = RunCli({"search", "立即"}, env);
    EXPECT_EQ(run.nExitCode, 0) << run.strErr;
    CProjectStore store;
    store.SetPath(wbr);
    // Reads back the project file the job wrote, to learn where the page was saved.
    store.Transfer(false);
    std::vector<CProjectObject> projects;
    store.GetProjects(projects);
    ASSERT_EQ(projects.size(), 1u);
    ASSERT_EQ(projects[0].m_pages.size(), 1u);
    // The search's first field, before the tab, is that saved path.
    EXPECT_EQ(run.strOut.substr(0, run.strOut.find('\t')), projects[0].m_pages[0].m_strLocalFile);
}
