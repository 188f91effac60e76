/*
 * Checks vector arithmetic and the conversions between Euler angles and quaternions. Angles are in
 * radians, held as x, y, z of a vector. The conversion tests go from known rotations, through
 * pitch at a quarter turn, where roll and yaw cannot be told apart, to a grid of round trips.
 * Tolerances follow the arithmetic: exact where a value must come out unrounded, looser near the
 * vertical.
 */
#include "core/Geometry.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Not every C library defines M_PI in standard mode.
const double kPi = 3.14159265358979323846;
const float kHalfPi = float(kPi / 2);
const float kSin45 = float(std::sin(kPi / 4));
const float kCos45 = float(std::cos(kPi / 4));

void ExpectVector(const Vector3& v, float x, float y, float z, float tolerance = 1e-6f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

}  // namespace

TEST(Geometry, VectorArithmetic) {
  Vector3 a(1, 2, 3), b(4, -5, 0.5f);
  EXPECT_FLOAT_EQ(a.dot(b), 4 - 10 + 1.5f);
  EXPECT_FLOAT_EQ(Dot(a, b), a.dot(b));
  ExpectVector(a + b, 5, -3, 3.5f);
  ExpectVector(a - b, -3, 7, 2.5f);
  ExpectVector(a * 2, 2, 4, 6);
  ExpectVector(2 * a, 2, 4, 6);
  ExpectVector(b / 2, 2, -2.5f, 0.25f);
  Vector3 c = a;
  c += b;
  ExpectVector(c, 5, -3, 3.5f);
  c -= b;
  ExpectVector(c, 1, 2, 3);
  c *= -1;
  ExpectVector(c, -1, -2, -3);
  Vector3 zero;
  ExpectVector(zero, 0, 0, 0);
}

TEST(Geometry, DivisionMultipliesByTheReciprocal) {
  Vector3 v(1, 1, 1);
  Vector3 third = v / 3.0f;
  EXPECT_EQ(third.x, float(1.0 * (1.0 / 3.0)));
  // The reciprocal of zero is infinite and 1 times infinity stays so; division by zero is not
  // refused.
  EXPECT_TRUE(std::isinf((v / 0.0f).x));
}

TEST(Geometry, ComponentMaximumAndMinimum) {
  Vector3 a(1, 5, 3);
  ExpectVector(a.maximize(Vector3(2, 4, 3)), 2, 5, 3);
  ExpectVector(ComponentMax(Vector3(1, 5, 3), Vector3(2, 4, 3)), 2, 5, 3);
  ExpectVector(ComponentMin(Vector3(1, 5, 3), Vector3(2, 4, 3)), 1, 4, 3);
  // Equal components: the maximum takes b's, the minimum takes b's too; with
  // signed zeros the difference shows.
  Vector3 m(0.0f, 0.0f, 0.0f);
  m.maximize(Vector3(-0.0f, -0.0f, -0.0f));
  // 0.0f == -0.0f is true, so an equality check could not show which operand was taken; the sign
  // bit does.
  EXPECT_TRUE(std::signbit(m.x));
  Vector3 n(0.0f, 0.0f, 0.0f);
  n.minimize(Vector3(-0.0f, -0.0f, -0.0f));
  EXPECT_TRUE(std::signbit(n.x));
  // A bounding box grows to hold every point.
  Vector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
  // The starting corners lie beyond every point, so the first one replaces both. In x the points
  // 1, -4 and 2 leave lo at -4 and hi at 2.
  for (const Vector3& p : {Vector3(1, -2, 3), Vector3(-4, 5, 0), Vector3(2, 2, -7)}) {
    lo.minimize(p);
    hi.maximize(p);
  }
  ExpectVector(lo, -4, -2, -7);
  ExpectVector(hi, 2, 5, 3);
}

TEST(Geometry, KnownQuaternionsGiveKnownAngles) {
  struct Case {
    const char* name;
    Quaternion q;
    Vector3 euler;
  };
  // A quaternion holds the sine and cosine of half the angle: 90 degrees uses those of 45, and 180
  // degrees gives sine 1 and cosine 0, hence (0, 0, 1, 0).
  const Case cases[] = {
      {"identity", Quaternion(0, 0, 0, 1), Vector3(0, 0, 0)},
      {"90 about Z", Quaternion(0, 0, kSin45, kCos45), Vector3(0, 0, kHalfPi)},
      {"90 about X", Quaternion(kSin45, 0, 0, kCos45), Vector3(kHalfPi, 0, 0)},
      {"-90 about Z", Quaternion(0, 0, -kSin45, kCos45), Vector3(0, 0, -kHalfPi)},
      {"180 about Z", Quaternion(0, 0, 1, 0), Vector3(0, 0, float(kPi))},
      {"45 about Y", Quaternion(0, float(std::sin(kPi / 8)), 0, float(std::cos(kPi / 8))),
       Vector3(0, float(kPi / 4), 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectVector(QuaternionToEuler(c.q), c.euler.x, c.euler.y, c.euler.z, 1e-6f);
  }
  Vector3 identity = QuaternionToEuler(Quaternion(0, 0, 0, 1));
  EXPECT_EQ(identity.x, 0.0f);
  EXPECT_EQ(identity.y, 0.0f);
  EXPECT_EQ(identity.z, 0.0f);
}

TEST(Geometry, PitchAtNinetyDegreesTakesTheFallback) {
  // 90 degrees about Y: roll 0, yaw 0, pitch a quarter turn (float rounding of
  // sin 45 keeps it a hair under).
  Vector3 e = QuaternionToEuler(Quaternion(0, kSin45, 0, kCos45));
  EXPECT_EQ(e.x, 0.0f);
  EXPECT_EQ(e.z, 0.0f);
  // Looser than elsewhere because the arcsine is steep near 1: a sine short by 6e-8 moves the
  // angle by about sqrt(2 * 6e-8), or 3.5e-4.
  EXPECT_NEAR(e.y, kHalfPi, 1e-3f);

  // With a turn about Z as well, the whole vertical turn goes into yaw.
  Quaternion q = EulerToQuaternion(Vector3(0, kHalfPi, 0.3f));
  Vector3 f = QuaternionToEuler(q);
  // At this pitch roll and yaw turn about the same axis, so only their combination is known. Roll
  // is set to 0 and yaw carries the 0.3.
  EXPECT_EQ(f.x, 0.0f);
  EXPECT_NEAR(f.y, kHalfPi, 1e-3f);
  EXPECT_NEAR(f.z, 0.3f, 1e-5f);

  // Pitch -90 as well.
  Vector3 g = QuaternionToEuler(Quaternion(0, -kSin45, 0, kCos45));
  EXPECT_EQ(g.x, 0.0f);
  EXPECT_NEAR(g.y, -kHalfPi, 1e-3f);
}

TEST(Geometry, RoundingPastOneIsClampedToAQuarterTurn) {
  // The next float above sin 45 makes s = 2 * w * y come out above 1.
  const float y = std::nextafter(kSin45, 1.0f);
  const float w = std::nextafter(kCos45, 1.0f);
  // Confirms that the inputs really pass 1; otherwise the checks below would not reach the clamp.
  // The arcsine of a value above 1 is NaN.
  ASSERT_GT(2.0 * double(w) * double(y), 1.0);
  Vector3 e = QuaternionToEuler(Quaternion(0, y, 0, w));
  EXPECT_FALSE(std::isnan(e.y));
  EXPECT_EQ(e.y, kHalfPi);
  Vector3 down = QuaternionToEuler(Quaternion(0, -y, 0, w));
  EXPECT_EQ(down.y, -kHalfPi);
}

TEST(Geometry, EulerToQuaternion) {
  Quaternion q = EulerToQuaternion(Vector3(0, 0, 0));
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_EQ(q.z, 0.0f);
  EXPECT_EQ(q.w, 1.0f);

  Quaternion z = EulerToQuaternion(Vector3(0, 0, kHalfPi));
  EXPECT_NEAR(z.x, 0, 1e-7);
  EXPECT_NEAR(z.y, 0, 1e-7);
  EXPECT_NEAR(z.z, kSin45, 1e-7);
  EXPECT_NEAR(z.w, kCos45, 1e-7);

  // Order X first, then Y, then Z: q = qz * qy * qx.
  const double a = 0.3, b = -0.7, c = 1.1;
  // The angles are narrowed to float here and again in qx, qy and qz, so both sides start from the
  // same rounded values.
  Quaternion got = EulerToQuaternion(Vector3(float(a), float(b), float(c)));
  // Hamilton products of the three single-axis rotations.
  struct Q { double x, y, z, w; };
  auto mul = [](Q p, Q r) {
    return Q{p.w * r.x + p.x * r.w + p.y * r.z - p.z * r.y, p.w * r.y - p.x * r.z + p.y * r.w + p.z * r.x,
             p.w * r.z + p.x * r.y - p.y * r.x + p.z * r.w, p.w * r.w - p.x * r.x - p.y * r.y - p.z * r.z};
  };
  Q qx{std::sin(float(a) / 2.0), 0, 0, std::cos(float(a) / 2.0)};
  Q qy{0, std::sin(float(b) / 2.0), 0, std::cos(float(b) / 2.0)};
  Q qz{0, 0, std::sin(float(c) / 2.0), std::cos(float(c) / 2.0)};
  // In a quaternion product the right-hand factor acts first, so qx is innermost. The product does
  // not commute; another order would give a different rotation.
  Q want = mul(mul(qz, qy), qx);
  EXPECT_NEAR(got.x, want.x, 1e-6);
  EXPECT_NEAR(got.y, want.y, 1e-6);
  EXPECT_NEAR(got.z, want.z, 1e-6);
  EXPECT_NEAR(got.w, want.w, 1e-6);
}

TEST(Geometry, ConversionsAreInverseAwayFromTheVertical) {
  const float angles[] = {-3.0f, -1.5f, -0.4f, 0.0f, 0.25f, 1.0f, 2.9f};
  // Pitch stays inside a quarter turn (about 1.5708) and the other angles inside a half turn, so
  // each rotation has a single set of angles to return to. A roll of 4, for example, would come
  // back as 4 - 2 * pi.
  const float pitches[] = {-1.5f, -0.8f, 0.0f, 0.6f, 1.5f};
  for (float x : angles) {
    for (float y : pitches) {
      for (float z : angles) {
        SCOPED_TRACE(testing::Message() << x << " " << y << " " << z);
        Vector3 back = QuaternionToEuler(EulerToQuaternion(Vector3(x, y, z)));
        // The pitches of 1.5 and -1.5 are close enough to the vertical to magnify float rounding,
        // hence the wider tolerance.
        ExpectVector(back, x, y, z, 2e-4f);
      }
    }
  }
}
