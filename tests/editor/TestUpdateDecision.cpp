/*
 * Table-driven tests of decideUpdate, the step that judges fetched text against the local
 * document's identity, revision and ignore entry. Each row gives the fetched text, or none when it
 * was not valid UTF-8, plus the local revision and the ignore entry. It also gives the expected
 * decision and the remote revision the result reports as found. The local UUID is kUUID in every
 * row, so rows change the served UUID to provoke a mismatch.
 */
#include "TestMain.h"
#include "UpdateCheckerSupport.h"

// The decision step alone: fetched text, local identity and revision, ignore entry.
class TestUpdateDecision : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decide_data()
    {
        using R = std::optional<qint64>;
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<R>("localRevision");
        QTest::addColumn<R>("ignored");
        QTest::addColumn<UpdateDecision>("decision");
        QTest::addColumn<R>("found");
        // Builds served text for a revision and UUID; a missing revision gives a document that has
        // none. The address written into it plays no part in the rows' outcomes.
        const auto remote = [](R revision, const QString& uuid = kUUID) {
            return std::optional<QString>(QString::fromUtf8(
                veskDocument(uuid, revision, QStringLiteral("http://127.0.0.1:1/x.vesk"))));
        };
        const R none;
        // Only a strictly higher remote revision counts as new. Equal and lower both give
        // NoUpdate, yet the found version is still the remote number, e.g. 2 for the "lower" row.
        QTest::newRow("equal") << remote(3) << R(3) << none << UpdateDecision::NoUpdate << R(3);
        QTest::newRow("lower") << remote(2) << R(3) << none << UpdateDecision::NoUpdate << R(2);
        QTest::newRow("higher") << remote(4) << R(3) << none << UpdateDecision::NewVersion << R(4);
        // An ignore entry hides exactly the revision it names: with the local at 1, ignoring 5
        // hides remote 5 but not remote 6.
        QTest::newRow("ignored 5, remote 5")
            << remote(5) << R(1) << R(5) << UpdateDecision::NoUpdate << R(5);
        QTest::newRow("ignored 5, remote 6")
            << remote(6) << R(1) << R(5) << UpdateDecision::NewVersion << R(6);
        // With the ignore-all entry, remote 999999999 still gives NoUpdate while 1000000000 gives
        // NewVersion, so the entry works as a bound between those two revisions.
        QTest::newRow("ignore all, remote 999999999")
            << remote(999999999) << R(1) << R(kIgnoreAllFutureUpdates) << UpdateDecision::NoUpdate
            << R(999999999);
        QTest::newRow("ignore all, remote 1000000000")
            << remote(1000000000) << R(1) << R(kIgnoreAllFutureUpdates)
            << UpdateDecision::NewVersion << R(1000000000);
        // A UUID mismatch wins over a higher revision and reports no found version. The next row
        // shows the comparison is case-sensitive.
        QTest::newRow("mismatched UUID, higher revision")
            << remote(9, kOtherUUID) << R(1) << none << UpdateDecision::MismatchedUUID << none;
        QTest::newRow("UUID differs only in case")
            << remote(9, kUUID.toLower()) << R(1) << none << UpdateDecision::MismatchedUUID << none;
        // Text that is not a Vesk document, text that could not be decoded, and a veskVersion the
        // code does not know all give InvalidDocument.
        QTest::newRow("HTML body")
            << std::optional<QString>(QStringLiteral("<html><body>Not Found</body></html>")) << R(1)
            << none << UpdateDecision::InvalidDocument << none;
        QTest::newRow("not UTF-8")
            << std::optional<QString>() << R(1) << none << UpdateDecision::InvalidDocument << none;
        QTest::newRow("unknown format version")
            << std::optional<QString>(QStringLiteral("{\"veskVersion\":3,\"UUID\":\"x\"}")) << R(1)
            << none << UpdateDecision::InvalidDocument << none;
        // Without a remote revision there is nothing to compare, so the answer is NoUpdate with no
        // found version, whether or not an ignore entry exists.
        QTest::newRow("missing remote revision")
            << remote(none) << R(1) << none << UpdateDecision::NoUpdate << none;
        QTest::newRow("missing remote revision, ignore entry")
            << remote(none) << R(1) << R(5) << UpdateDecision::NoUpdate << none;
        // A local document without a revision is compared as revision 1. An explicit 0 is kept as
        // 0, so a remote 1 is new for it.
        QTest::newRow("local without revision counts as 1, remote 1")
            << remote(1) << none << none << UpdateDecision::NoUpdate << R(1);
        QTest::newRow("local without revision counts as 1, remote 2")
            << remote(2) << none << none << UpdateDecision::NewVersion << R(2);
        QTest::newRow("local revision 0 (letters typed), remote 1")
            << remote(1) << R(0) << none << UpdateDecision::NewVersion << R(1);
    }
    void decide()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<qint64>, localRevision);
        QFETCH(std::optional<qint64>, ignored);
        QFETCH(UpdateDecision, decision);
        QFETCH(std::optional<qint64>, found);
        // The local UUID is always kUUID; only the other inputs come from the row.
        const UpdateDecisionResult result = decideUpdate(text, kUUID, localRevision, ignored);
        QCOMPARE(result.decision, decision);
        QCOMPARE(result.foundVersion, found);
    }
};

VESK_TEST(TestUpdateDecision)
#include "TestUpdateDecision.moc"
