/*
 * Does vector arithmetic in double, rounding to float when a result is stored, and converts
 * rotations between quaternions and Euler angles. The +, - and vector-by-scalar * operators copy
 * the left side and apply the in-place form, so both round alike.
 */
#include "core/Geometry.h"

#include <cmath>

float Vector3::dot(const Vector3& b) const {
  return float(double(x) * b.x + double(y) * b.y + double(z) * b.z);
}

Vector3& Vector3::operator+=(const Vector3& b) {
  x = float(double(x) + b.x);
  y = float(double(y) + b.y);
  z = float(double(z) + b.z);
  return *this;
}

Vector3& Vector3::operator-=(const Vector3& b) {
  x = float(double(x) - b.x);
  y = float(double(y) - b.y);
  z = float(double(z) - b.z);
  return *this;
}

Vector3& Vector3::operator*=(float s) {
  x = float(double(x) * s);
  y = float(double(y) * s);
  z = float(double(z) * s);
  return *this;
}

Vector3 Vector3::operator+(const Vector3& b) const {
  Vector3 r = *this;
  return r += b;
}

Vector3 Vector3::operator-(const Vector3& b) const {
  Vector3 r = *this;
  return r -= b;
}

Vector3 Vector3::operator*(float s) const {
  Vector3 r = *this;
  return r *= s;
}

Vector3 Vector3::operator/(float s) const {
  double inverse = 1.0 / double(s);
  return Vector3(float(x * inverse), float(y * inverse), float(z * inverse));
}

Vector3& Vector3::maximize(const Vector3& b) {
  // A NaN component compares false and stays; minimize, with its negated test, replaces it with
  // b's.
  if (x <= b.x) x = b.x;
  if (y <= b.y) y = b.y;
  if (z <= b.z) z = b.z;
  return *this;
}

Vector3& Vector3::minimize(const Vector3& b) {
  if (!(x < b.x)) x = b.x;
  if (!(y < b.y)) y = b.y;
  if (!(z < b.z)) z = b.z;
  return *this;
}

Vector3 operator*(float s, const Vector3& v) { return v * s; }

float Dot(const Vector3& a, const Vector3& b) { return a.dot(b); }

Vector3 ComponentMax(const Vector3& a, const Vector3& b) {
  Vector3 r = a;
  return r.maximize(b);
}

Vector3 ComponentMin(const Vector3& a, const Vector3& b) {
  Vector3 r = a;
  return r.minimize(b);
}

Vector3 QuaternionToEuler(const Quaternion& q) {
  const double epsilon = double(1e-6f);
  const double x = q.x, y = q.y, z = q.z, w = q.w;

  double s = -2.0 * (z * x - w * y);
  // Rounding, or a quaternion slightly longer than 1, can push s past 1, where asin gives NaN.
  if (s > 1.0) s = 1.0;
  if (s < -1.0) s = -1.0;
  const double pitch = std::asin(s);

  // For a unit quaternion, a and b are the sine and cosine of roll, c and d those of yaw, each
  // times the cosine of pitch. Near 90 degrees all four approach 0 and their angles mean nothing.
  const double a = 2.0 * (z * y + w * x);
  const double b = w * w - y * y - x * x + z * z;
  const double c = 2.0 * (w * z + x * y);
  const double d = x * x - y * y - z * z + w * w;

  double roll, yaw;
  if (std::fabs(s) < 1.0 - epsilon && (std::fabs(a) >= epsilon || std::fabs(b) >= epsilon) &&
      (std::fabs(c) >= epsilon || std::fabs(d) >= epsilon)) {
    roll = std::atan2(a, b);
    yaw = std::atan2(c, d);
  } else {
    // With x = z = 0 and y = w = 0.7071, s is about 1: roll is set to 0, and yaw comes out as 0
    // from terms that do not vanish there.
    roll = 0.0;
    yaw = std::atan2(-2.0 * (x * y - w * z), y * y - x * x - z * z + w * w);
  }
  return Vector3(float(roll), float(pitch), float(yaw));
}

Quaternion EulerToQuaternion(const Vector3& euler) {
  // A quaternion holds half angles: a yaw of 90 degrees alone gives z = w = 0.7071 and x = y = 0.
  const double cx = std::cos(euler.x / 2.0), sx = std::sin(euler.x / 2.0);
  const double cy = std::cos(euler.y / 2.0), sy = std::sin(euler.y / 2.0);
  const double cz = std::cos(euler.z / 2.0), sz = std::sin(euler.z / 2.0);
  return Quaternion(float(cz * cy * sx - sz * sy * cx), float(sz * cy * sx + cz * sy * cx),
                    float(sz * cy * cx - cz * sy * sx), float(cz * cy * cx + sz * sy * sx));
}
