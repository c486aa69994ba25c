#pragma once

// The paging of the class lists: the user's classes page by page, then the public courses page by page,
// 16 classes a page. Each answer is taken only for the page that is awaited in the current phase, so a
// late duplicate of a page already handled, or of a phase already over, is not drawn twice.
class ClassListPager {
public:
    static constexpr int kPageSize = 16;

    enum class Phase { MyClasses, PublicCourses, Done, Stopped };
    // What the window does with an answer: drop it, ask for the next page, or end the phase.
    enum class Step { Ignore, NextPage, LastPage };

    Phase phase() const { return m_phase; }
    int myClassPage() const { return m_myClassPage; }
    int publicClassPage() const { return m_publicClassPage; }

    // An answer of the user's classes; the last page moves on to the public courses.
    Step onMyClassPage(int page, int count);
    // An answer of the public courses; the last page ends the lists.
    Step onPublicClassPage(int page, int count);
    // A failed answer: nothing more is asked or taken.
    void stop();

private:
    Phase m_phase = Phase::MyClasses;
    int m_myClassPage = 0;
    int m_publicClassPage = 0;
};
