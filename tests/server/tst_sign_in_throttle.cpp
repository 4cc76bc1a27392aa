// The sign-in throttle's rules on a clock of our own: waits for one address
// at one account, for one address across accounts, held refusals for one
// account across addresses, and never a wait for the owner elsewhere.

#include "SignInThrottle.h"

#include <QtTest>

using qserver::SignInThrottle;

namespace {

SignInThrottle::Policy policy()
{
    SignInThrottle::Policy p;
    p.freeFailures = 3;
    p.addressFailures = 12;
    p.firstWaitMs = 1'000;
    p.maxWaitMs = 8'000;
    p.maxHoldMs = 5'000;
    p.windowMs = 60'000;
    return p;
}

const QHostAddress guesser(QStringLiteral("203.0.113.7"));
const QHostAddress office(QStringLiteral("198.51.100.20"));

} // namespace

class TestSignInThrottle : public QObject
{
    Q_OBJECT

private slots:
    // One address at one account: free failures, then waits (counted from
    // the held refusal) that double up to the cap.
    void waitsGrowForOneAddress()
    {
        SignInThrottle throttle(policy());
        qint64 now = 1'000'000;
        QList<qint64> waits;
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(throttle.lockedFor("owner@example.com", guesser, now), 0);
            const qint64 hold = throttle.failed("owner@example.com", guesser, now);
            const qint64 locked = throttle.lockedFor("Owner@Example.com ", guesser, now);
            waits << locked - hold;
            now += locked; // a patient guesser waits out every pause
        }
        QCOMPARE(waits, (QList<qint64>{0, 0, 1'000, 2'000, 4'000, 8'000, 8'000}));
    }

    // The stranger's failures never hold up the owner at another address, and
    // a right password clears only the stranger's own count.
    void aStrangerCannotLockTheOwnerOut()
    {
        SignInThrottle throttle(policy());
        const qint64 now = 1'000'000;
        for (int i = 0; i < 10; ++i)
            throttle.failed("owner@example.com", guesser, now + i);
        QVERIFY(throttle.lockedFor("owner@example.com", guesser, now + 10) > 0);
        QCOMPARE(throttle.lockedFor("owner@example.com", office, now + 10), 0);
        QCOMPARE(throttle.lockedFor("neighbour@example.com", guesser, now + 10), 0);
        throttle.succeeded("owner@example.com", office);
        QVERIFY(throttle.lockedFor("owner@example.com", guesser, now + 10) > 0);
        throttle.succeeded("owner@example.com", guesser);
        QCOMPARE(throttle.lockedFor("owner@example.com", guesser, now + 10), 0);
    }

    // One address failing across many accounts waits for all of them, and
    // only that address does.
    void oneAddressAcrossAccounts()
    {
        SignInThrottle throttle(policy());
        const qint64 now = 1'000'000;
        for (int i = 0; i < 11; ++i)
            throttle.failed(QStringLiteral("user%1@example.com").arg(i), guesser, now);
        QCOMPARE(throttle.lockedFor("fresh@example.com", guesser, now), 0);
        throttle.failed("user11@example.com", guesser, now);
        QCOMPARE(throttle.lockedFor("fresh@example.com", guesser, now), 1'000);
        QCOMPARE(throttle.lockedFor("fresh@example.com", office, now), 0);
    }

    // Guesses at one account from many addresses: the refusals come slower
    // (held, capped), yet no address is made to wait before its first try.
    void oneAccountFromManyAddresses()
    {
        SignInThrottle throttle(policy());
        const qint64 now = 1'000'000;
        QList<qint64> holds;
        for (int i = 0; i < 6; ++i) {
            const QHostAddress from(QStringLiteral("192.0.2.%1").arg(i + 1));
            QCOMPARE(throttle.lockedFor("owner@example.com", from, now), 0);
            holds << throttle.failed("owner@example.com", from, now);
        }
        QCOMPARE(holds, (QList<qint64>{0, 0, 1'000, 2'000, 4'000, 5'000}));
        QCOMPARE(throttle.lockedFor("owner@example.com", office, now), 0);
    }

    // Attempts sent at once are counted while they are checked: after a
    // failure, an address never has more in flight than its free attempts
    // left, so a burst of guesses is not all checked before the first failure
    // is known.
    void attemptsInFlightCount()
    {
        SignInThrottle throttle(policy());
        const qint64 now = 1'000'000;
        const auto burst = [&](const QHostAddress &from) {
            int let = 0;
            for (int i = 0; i < 10; ++i) {
                if (throttle.lockedFor("owner@example.com", from, now) == 0) {
                    throttle.begin("owner@example.com", from, now);
                    ++let;
                }
            }
            return let;
        };
        QCOMPARE(burst(office), 10); // no failure yet: the owner's burst goes through
        for (int i = 0; i < 10; ++i)
            throttle.succeeded("owner@example.com", office);
        throttle.failed("owner@example.com", guesser, now);
        QCOMPARE(burst(guesser), 2);
        QCOMPARE(throttle.lockedFor("owner@example.com", office, now), 0);
    }

    // Steady guessing is never forgotten: the window runs from the latest failure.
    void steadyGuessingIsRemembered()
    {
        SignInThrottle throttle(policy());
        qint64 now = 1'000'000;
        for (int i = 0; i < 3; ++i) {
            throttle.failed("owner@example.com", guesser, now);
            now += 40'000; // under the 60 s window each time, 120 s in all
        }
        QVERIFY(throttle.lockedFor("owner@example.com", guesser, now - 40'000) > 0);
    }

    // Failures long past are forgotten.
    void quietTimeForgets()
    {
        SignInThrottle throttle(policy());
        qint64 now = 1'000'000;
        for (int i = 0; i < 3; ++i)
            throttle.failed("owner@example.com", guesser, now);
        now += 61'000;
        QCOMPARE(throttle.lockedFor("owner@example.com", guesser, now), 0);
        QCOMPARE(throttle.failed("owner@example.com", guesser, now), 0);
        QCOMPARE(throttle.lockedFor("owner@example.com", guesser, now), 0);
    }
};

QTEST_GUILESS_MAIN(TestSignInThrottle)
#include "tst_sign_in_throttle.moc"
