// The updater's user-facing texts. The page shows each one unchanged.
#pragma once

#include <string_view>

namespace zoravin::updater::texts {

// The download-address allow-list.
inline constexpr std::string_view TEST_URL_FORM = "รูปแบบ URL ทดสอบไม่ถูกต้อง";
inline constexpr std::string_view TEST_URL_PORT = "หมายเลขพอร์ต URL ไม่ถูกต้อง";
inline constexpr std::string_view FOREIGN_HOST = "ไม่อนุญาตให้ดาวน์โหลดอัปเดตจากโดเมนภายนอกที่ไม่ใช่ ";

// The update request.
inline constexpr std::string_view SESSION_FAILED = "เริ่มต้นระบบเชื่อมต่อ WinHTTP ไม่สำเร็จ";
inline constexpr std::string_view CONNECT_FAILED = "เชื่อมต่อเซิร์ฟเวอร์ ";  // + host + CONNECT_FAILED_END
inline constexpr std::string_view CONNECT_FAILED_END = " ไม่สำเร็จ";
inline constexpr std::string_view REQUEST_FAILED = "สร้างคำขออัปเดตไม่สำเร็จ";
inline constexpr std::string_view SEND_FAILED = "ส่งคำขอไปยังเซิร์ฟเวอร์อัปเดตไม่สำเร็จ";
inline constexpr std::string_view NO_RESPONSE = "ไม่ได้รับการตอบกลับจากเซิร์ฟเวอร์อัปเดต";
inline constexpr std::string_view STATUS_UNREADABLE = "อ่านสถานะ HTTP จากเซิร์ฟเวอร์ไม่สำเร็จ";
inline constexpr std::string_view HTTP_STATUS = "เซิร์ฟเวอร์อัปเดตตอบกลับสถานะ HTTP ";
inline constexpr std::string_view READ_FAILED = "การเชื่อมต่อขาดหายขณะดาวน์โหลดอัปเดต";

// The check.
inline constexpr std::string_view MANIFEST_TOO_LARGE = "ข้อมูลเวอร์ชันจากเซิร์ฟเวอร์มีขนาดใหญ่ผิดปกติ";
inline constexpr std::string_view MANIFEST_INVALID = "รูปแบบข้อมูลอัปเดตจากเซิร์ฟเวอร์ไม่ถูกต้อง";
inline constexpr std::string_view CHECK_TASK_FAILED = "งานตรวจสอบอัปเดตขัดข้อง: ";

// The install.
inline constexpr std::string_view EXE_PATH_FAILED = "อ่านตำแหน่งไฟล์โปรแกรมปัจจุบันไม่สำเร็จ: ";
inline constexpr std::string_view DIGEST_FORM = "ค่าตรวจสอบความปลอดภัย SHA-256 ไม่ถูกต้อง";
inline constexpr std::string_view NOT_OFFERED = "ข้อมูลอัปเดตไม่ตรงกับที่ตรวจสอบจากเซิร์ฟเวอร์ กรุณาตรวจสอบอัปเดตอีกครั้ง";
inline constexpr std::string_view FOLDER_NOT_WRITABLE = "โฟลเดอร์ปัจจุบันไม่อนุญาตให้เขียนไฟล์ กรุณาย้ายโปรแกรมไว้ที่หน้า Desktop";
inline constexpr std::string_view FALLBACK_FOLDER_FAILED = "สร้างโฟลเดอร์อัปเดตสำรองไม่สำเร็จ: ";
inline constexpr std::string_view TEMP_FILE_FAILED = "สร้างไฟล์อัปเดตชั่วคราวไม่สำเร็จ: ";
inline constexpr std::string_view WRITE_FAILED = "บันทึกไฟล์อัปเดตลงดิสก์ไม่สำเร็จ: ";
inline constexpr std::string_view FLUSH_FAILED = "บันทึกข้อมูลส่วนท้ายไม่สำเร็จ: ";
inline constexpr std::string_view SYNC_FAILED = "ซิงค์ไฟล์ลงดิสก์ไม่สำเร็จ: ";
inline constexpr std::string_view INCOMPLETE = "ไฟล์อัปเดตที่ดาวน์โหลดมาไม่สมบูรณ์ กรุณาลองใหม่อีกครั้ง";
inline constexpr std::string_view SIZE_MISMATCH = "ขนาดไฟล์ที่ดาวน์โหลดไม่ตรงกับต้นฉบับ กรุณาลองใหม่อีกครั้ง";
inline constexpr std::string_view DIGEST_MISMATCH =
    "ค่า SHA-256 ของไฟล์อัปเดตไม่ตรงกับเซิร์ฟเวอร์ ยกเลิกการแทนที่ไฟล์เพื่อความปลอดภัย";
inline constexpr std::string_view MOVE_TO_FALLBACK_FAILED = "ย้ายไฟล์อัปเดตไปยังโฟลเดอร์ผู้ใช้ไม่สำเร็จ: ";
inline constexpr std::string_view OLD_FILE_FAILED = "ไม่สามารถย้ายไฟล์โปรแกรมเวอร์ชันเก่าเพื่ออัปเดตได้: ";
inline constexpr std::string_view PLACE_FAILED = "วางไฟล์เวอร์ชันใหม่แทนที่ตัวเก่าไม่สำเร็จ: ";
inline constexpr std::string_view START_FAILED = "เปิดโปรแกรมเวอร์ชันใหม่ไม่สำเร็จ: ";
inline constexpr std::string_view INSTALL_BUSY = "กำลังติดตั้งอัปเดตอยู่ กรุณารอให้เสร็จก่อน";
inline constexpr std::string_view INSTALL_TASK_FAILED = "งานติดตั้งอัปเดตขัดข้อง: ";

}  // namespace zoravin::updater::texts
