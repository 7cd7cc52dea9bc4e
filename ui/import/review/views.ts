// The review's four views, which the book view shows while a review runs (it lives
// below this area, so the review hands them to it).
import type { ReviewView, ReviewViews } from '../../book/review-views';
import ImportReviewFoot from './ImportReviewFoot.svelte';
import ImportReviewHead from './ImportReviewHead.svelte';
import ImportReviewOverlay from './ImportReviewOverlay.svelte';
import ImportReviewQuestions from './ImportReviewQuestions.svelte';

export const importReviewViews: ReviewViews = {
  overlay: ImportReviewOverlay as ReviewView,
  questions: ImportReviewQuestions as ReviewView,
  head: ImportReviewHead as ReviewView,
  foot: ImportReviewFoot as ReviewView,
};
