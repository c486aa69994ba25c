/*
 * Steps through two paged lists, one after the other, telling the caller after each answer whether
 * to ask again. The phase and the awaited page number together decide which answers count.
 */
#include "classlistpager.h"

ClassListPager::Step ClassListPager::onMyClassPage(int page, int count) {
    if (m_phase != Phase::MyClasses || page != m_myClassPage) return Step::Ignore;
    // A full page may have a successor: exactly 16 classes take a second request, whose count of 0
    // ends the phase.
    if (count >= kPageSize) {
        ++m_myClassPage;
        return Step::NextPage;
    }
    m_myClassPage = 0;
    m_phase = Phase::PublicCourses;
    return Step::LastPage;
}

ClassListPager::Step ClassListPager::onPublicClassPage(int page, int count) {
    if (m_phase != Phase::PublicCourses || page != m_publicClassPage) return Step::Ignore;
    if (count >= kPageSize) {
        ++m_publicClassPage;
        return Step::NextPage;
    }
    m_publicClassPage = 0;
    m_phase = Phase::Done;
    return Step::LastPage;
}

void ClassListPager::stop() {
    // A pager already Done stays Done.
    if (m_phase == Phase::MyClasses || m_phase == Phase::PublicCourses) m_phase = Phase::Stopped;
}
