/*
 * A single worker thread drains a deque of items, guarded by one mutex and one condition variable.
 * Pages from Add are gathered and passed to AddPages as one batch per run of the same project,
 * while posted changes run one at a time, all in arrival order. Wait marks itself as waiting so
 * the worker stops gathering, then sleeps until the deque is empty and no work is running. The
 * destructor sets the stop flag and joins the thread, and the worker exits only once the deque is
 * empty, so everything already queued is indexed first.
 */
#include "SearchQueue.h"

#include <chrono>
#include <utility>
#include <vector>

#include "SearchIndex.h"

namespace
{

// Pages that arrive one at a time are gathered this long, or until this many wait, before they are
// indexed together: a batch costs far less per page than a page alone.
constexpr std::chrono::milliseconds kGatherTime{100};
constexpr size_t kGatherPages = 64;

} // namespace

CSearchQueue::CSearchQueue(CSearchIndex& index, std::function<void()> onIndexed)
    : m_index(index)
    , m_onIndexed(std::move(onIndexed))
    , m_thread([this] { run(); })
{}

CSearchQueue::~CSearchQueue()
{
    {
        std::lock_guard guard(m_mutex);
        m_bStop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void CSearchQueue::Add(const std::string& strProjectFile, const std::string& strProject, const CProjectInfor& page)
{
    {
        std::lock_guard guard(m_mutex);
        m_items.push_back({strProjectFile, strProject, page, {}});
    }
    m_changed.notify_all();
}

void CSearchQueue::Post(std::function<void(CSearchIndex&)> change)
{
    {
        std::lock_guard guard(m_mutex);
        m_items.push_back({{}, {}, {}, std::move(change)});
    }
    m_changed.notify_all();
}

void CSearchQueue::Wait()
{
    std::unique_lock lock(m_mutex);
    ++m_nWaiting;
    m_changed.notify_all();
    // m_bBusy is tested as well because the worker pops items before running them. An empty deque
    // alone does not mean the work is done.
    m_changed.wait(lock, [this] { return m_items.empty() && !m_bBusy; });
    --m_nWaiting;
}

void CSearchQueue::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_bStop || !m_items.empty(); });
        // The thread exits only when it is stopping and nothing is left to do.
        if (m_items.empty()) {
            return;
        }
        if (!m_items.front().change) {
            // The gathering delay applies only when the front item is a page. It ends early on
            // stop, when a caller is in Wait, or once 64 items are queued.
            m_changed.wait_for(lock, kGatherTime,
                               [this] { return m_bStop || m_nWaiting > 0 || m_items.size() >= kGatherPages; });
        }
        std::function<void(CSearchIndex&)> work = std::move(m_items.front().change);
        if (!work) {
            // Pages of one project go in together; a job's pages arrive in runs of the same project.
            std::vector<CProjectInfor> batch;
            const std::string strProjectFile = m_items.front().strProjectFile;
            const std::string strProject = m_items.front().strProject;
            // The batch stops at the first posted change or at a page of another project, so the
            // order of items is kept.
            while (!m_items.empty() && !m_items.front().change && m_items.front().strProjectFile == strProjectFile &&
                   m_items.front().strProject == strProject) {
                batch.push_back(std::move(m_items.front().page));
                m_items.pop_front();
            }
            work = [strProjectFile, strProject, batch = std::move(batch)](CSearchIndex& index) {
                index.AddPages(strProjectFile, strProject, batch);
            };
        } else {
            m_items.pop_front();
        }
        m_bBusy = true;
        // The lock is released while indexing, so Add, Post and Wait never wait for the index
        // itself.
        lock.unlock();
        work(m_index);
        if (m_onIndexed) {
            m_onIndexed();
        }
        lock.lock();
        m_bBusy = false;
        // Wakes callers in Wait, which check for an empty deque and an idle worker.
        m_changed.notify_all();
    }
}
